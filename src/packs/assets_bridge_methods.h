#pragma once
#include "bridge/bridge_table.h"

namespace kiv {

// "assetsList", "assetsSetUrl", "assetsReveal".
void registerAssetsBridgeMethods(BridgeTable& table);

}  // namespace kiv
