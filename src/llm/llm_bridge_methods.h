#pragma once
#include "bridge/bridge_table.h"

namespace kiv {

class KivLlm;

// "llmStatus", "llmStart" and "llmStop", answered by `llm`, which outlives the rows.
void registerLlmBridgeMethods(BridgeTable& table, KivLlm& llm);

}  // namespace kiv
