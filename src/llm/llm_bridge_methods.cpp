#include "llm/llm_bridge_methods.h"

#include "bridge/kiv_bridge.h"
#include "llm/kiv_llm.h"

namespace kiv {

void registerLlmBridgeMethods(BridgeTable& table) {
    table.add("llmStatus", [](const BridgeRequest& r) { r.bridge.reply(r.id, true, KivLlm::shared().status()); });
}

}  // namespace kiv
