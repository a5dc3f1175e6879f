// The bridge's message parser and dispatcher with the real dispatch table. Services that would
// reach outside stand in: the desktop records what it is asked to open, the application's folders
// are a scratch folder, and the page is a recorder. Each body is given once as a frame posted it,
// and once with this run's secret spliced in, so that the table's rows are reached too.
#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/bridge_wiring.h"
#include "bridge/bridge_dispatch.h"
#include "bridge/bridge_message.h"
#include "bridge/kiv_bridge.h"
#include "bridge/run_secret.h"
#include "common/log.h"
#include "common/paths.h"
#include "fuzz_check.h"
#include "platform/desktop.h"
#include "platform/web_view.h"
#include "server/utf8.h"

using namespace kiv;

namespace {

class RecordingPage : public platform::WebView {
public:
    void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
    std::vector<std::string> scripts;
};

struct Harness {
    std::string folder;
    std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
    std::unique_ptr<BridgeWiring> wiring;
    std::shared_ptr<KivBridge> bridge;

    Harness() {
        char scratch[] = "/tmp/lanjuan-fuzz-XXXXXX";
        if (!g_mkdtemp(scratch)) std::abort();
        folder = scratch;
        paths::overrideAppDataDir(folder + "/data");
        paths::overrideResourcesDir(folder + "/bundle");
        platform::setDesktopOpener([](const std::string&) {});
        setLogSink([](std::string_view) {});  // "jlog" lines would flood the fuzzer's output
        wiring = makeShellBridgeWiring(makeProcessServices());
        bridge = KivBridge::create(*wiring);
        bridge->setWebView(page);
    }
    ~Harness() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Replies are queued onto the main context, some after work on the pool: a dispatched call
    // is given up to 2 s for its reply, so that no late reply is taken for the next input's.
    void settle(bool awaitReply = false) {
        const gint64 deadline = g_get_monotonic_time() + 2 * G_TIME_SPAN_SECOND;
        while (true) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (!awaitReply || !page->scripts.empty() || g_get_monotonic_time() > deadline) return;
            g_usleep(1000);
        }
    }
};

std::string withSecret(const std::string& body) {
    size_t brace = body.find('{');
    if (brace == std::string::npos) return body;
    std::string out = body;
    out.insert(brace + 1, "\"secret\":\"" + bridgeRunSecret() + "\",");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    std::string body(reinterpret_cast<const char*>(data), size);

    harness.page->scripts.clear();
    auto outcome = dispatchPageMessage(*harness.bridge, body, harness.wiring->methods);
    harness.settle();
    // Nobody can guess the secret: nothing a frame posts without it is answered.
    FUZZ_CHECK(outcome != PageMessageOutcome::Dispatched);
    FUZZ_CHECK(harness.page->scripts.empty());

    std::string secret = withSecret(body);
    auto message = parseBridgeMessage(secret);
    auto spliced = dispatchPageMessage(*harness.bridge, secret, harness.wiring->methods);
    harness.settle(spliced == PageMessageOutcome::Dispatched && message && message->id);
    for (const auto& script : harness.page->scripts) FUZZ_CHECK(http::isValidUtf8(script));
    // Only calls are answered, each at most once.
    if (!message || !message->id) FUZZ_CHECK(harness.page->scripts.empty());
    else FUZZ_CHECK(harness.page->scripts.size() <= 1);
    return 0;
}
