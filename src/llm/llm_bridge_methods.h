#pragma once
#include "bridge/bridge_table.h"

namespace kiv {

// "llmStatus", "llmStart" and "llmStop".
void registerLlmBridgeMethods(BridgeTable& table);

}  // namespace kiv
