#pragma once
// Which subsystems answer the kernel's bridge messages and what its page script carries.
#include "bridge/kiv_bridge.h"

namespace kiv {

// Built once, on first use, for every bridge of the process.
const BridgeWiring& shellBridgeWiring();

// Reads the page script's values now from the pack folders, the model catalogue and the build's version.
PageScriptValues gatherPageScriptValues();

}  // namespace kiv
