/*
 * Hops from the caller to a work-pool thread and back to the main queue.
 */
#include "windows/page_script_gathering.h"

#include "bridge/kiv_bridge.h"
#include "common/main_queue.h"
#include "common/work_pool.h"

namespace kiv {

void gatherPageScript(const std::shared_ptr<KivBridge>& bridge, std::function<void(PageScript)> ready) {
    std::weak_ptr<KivBridge> weakBridge = bridge;
    runBlocking(
        [weakBridge, ready = std::move(ready)]() mutable {
            // Locked only now, so a queued task does not keep a closed window's bridge alive; the
            // lock then holds it while the script is built.
            auto bridge = weakBridge.lock();
            if (!bridge) return;
            PageScript script = bridge->userScript();
            runOnMain([ready = std::move(ready), script = std::move(script)] { ready(script); });
        },
        Priority::UserInitiated);
}

}  // namespace kiv
