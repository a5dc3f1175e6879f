#pragma once
// The application's services and rows as the composition root makes and wires them: made once,
// for every delegate and bridge a test makes.
#include "app/bridge_wiring.h"

namespace kiv::test {

const ShellServices& shellServices();
const BridgeWiring& shellWiring();

}  // namespace kiv::test
