#pragma once
#include "bridge/bridge_table.h"

namespace kiv {

// "storageStats", "storageClear".
void registerStorageBridgeMethods(BridgeTable& table);

}  // namespace kiv
