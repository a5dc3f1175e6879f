#pragma once
#include "bridge/bridge_table.h"

namespace kiv {

// The "assets…" rows of the bridge.
void registerAssetsBridgeMethods(BridgeTable& table);

}  // namespace kiv
