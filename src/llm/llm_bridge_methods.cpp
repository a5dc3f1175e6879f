#include "llm/llm_bridge_methods.h"

#include <exception>

#include "bridge/kiv_bridge.h"
#include "bridge/later_reply.h"
#include "common/json.h"
#include "llm/kiv_llm.h"

namespace kiv {

void registerLlmBridgeMethods(BridgeTable& table, KivLlm& llm) {
    // The status looks for the model files and a start waits for the server to load (up to a
    // minute): neither on the main thread. A stop only signals; it writes its state later.
    table.add(
        "llmStatus",
        [&llm](const BridgeRequest& r) { answerFromBlockingWork(r, [&llm] { return Answer{true, llm.status()}; }); },
        {.group = "llm"});
    table.add(
        "llmStart",
        [&llm](const BridgeRequest& r) {
            answerFromBlockingWork(r, [&llm, model = json::getString(r.args, "model")] {
                try {
                    return Answer{true, llm.ensure(model)};
                } catch (const std::exception& e) {
                    return Answer{false, e.what()};
                }
            });
        },
        {.group = "llm"});
    table.add(
        "llmStop", [&llm](const BridgeRequest&) { llm.stop(false); }, {.group = "llm"});
}

}  // namespace kiv
