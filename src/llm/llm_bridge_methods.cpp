#include "llm/llm_bridge_methods.h"

#include <exception>

#include "bridge/kiv_bridge.h"
#include "common/json.h"
#include "common/main_queue.h"
#include "common/work_pool.h"
#include "llm/kiv_llm.h"

namespace kiv {
namespace {

// A start waits for the server to load, up to a minute, so it runs on the blocking pool and the
// reply follows once the server is healthy or the start has failed.
void startModel(const BridgeRequest& request) {
    runBlocking(
        [bridge = request.bridge.weak(), id = request.id, model = json::getString(request.args, "model")] {
            bool ok = false;
            nlohmann::json value;
            try {
                value = KivLlm::shared().ensure(model);
                ok = true;
            } catch (const std::exception& e) {
                value = e.what();
            }
            // Released on the main thread: a closed window's bridge must not end on a worker.
            runOnMain([bridge, id, ok, value = std::move(value)] {
                if (auto live = bridge.lock()) live->reply(id, ok, value);
            });
        },
        Priority::UserInitiated);
}

}  // namespace

void registerLlmBridgeMethods(BridgeTable& table) {
    table.add("llmStatus", [](const BridgeRequest& r) { r.bridge.reply(r.id, true, KivLlm::shared().status()); });
    table.add("llmStart", startModel);
    table.add("llmStop", [](const BridgeRequest&) { KivLlm::shared().stop(false); });
}

}  // namespace kiv
