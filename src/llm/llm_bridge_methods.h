#pragma once
#include "bridge/bridge_table.h"

namespace kiv {

// "llmStatus".
void registerLlmBridgeMethods(BridgeTable& table);

}  // namespace kiv
