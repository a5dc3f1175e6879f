#include "llm/llm_bridge_methods.h"

#include <exception>

#include "bridge/kiv_bridge.h"
#include "bridge/later_reply.h"
#include "common/json.h"
#include "llm/kiv_llm.h"

namespace kiv {

void registerLlmBridgeMethods(BridgeTable& table) {
    // The status looks for the model files and a start waits for the server to load (up to a
    // minute): neither on the main thread. A stop only signals; it writes its state later.
    table.add(
        "llmStatus", [](const BridgeRequest& r) { answerFromBlockingWork(r, [] { return Answer{true, KivLlm::shared().status()}; }); },
        {.group = "llm"});
    table.add(
        "llmStart",
        [](const BridgeRequest& r) {
            answerFromBlockingWork(r, [model = json::getString(r.args, "model")] {
                try {
                    return Answer{true, KivLlm::shared().ensure(model)};
                } catch (const std::exception& e) {
                    return Answer{false, e.what()};
                }
            });
        },
        {.group = "llm"});
    table.add(
        "llmStop", [](const BridgeRequest&) { KivLlm::shared().stop(false); }, {.group = "llm"});
}

}  // namespace kiv
