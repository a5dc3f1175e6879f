#pragma once
// The application's rows wired as the composition root wires them, over the process's server, a
// downloader and the system's network presence; made once, for every bridge a test makes.
#include "app/bridge_wiring.h"

namespace kiv::test {

const BridgeWiring& shellWiring();

}  // namespace kiv::test
