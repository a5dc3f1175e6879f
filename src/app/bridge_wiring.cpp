#include "app/bridge_wiring.h"

#include "account/account_bridge_methods.h"
#include "account/kiv_account.h"
#include "bridge/shell_bridge_methods.h"
#include "common/notification_center.h"
#include "files/file_exchange.h"
#include "llm/llm_bridge_methods.h"
#include "packs/assets_bridge_methods.h"
#include "speech/speech_bridge_methods.h"
#include "storage/storage_bridge_methods.h"

namespace kiv {

const BridgeWiring& shellBridgeWiring() {
    static const BridgeWiring wiring = [] {
        BridgeWiring w;
        registerShellBridgeMethods(w.methods);
        // The window commands the application delegate observes.
        addWindowCommand(w.methods, "miniWindow", kivMiniWindow, {.ops = {"window.mini"}});
        addWindowCommand(w.methods, "browserOpen", kivBrowserOpen, {.group = "browser"});
        addWindowCommand(w.methods, "browser", kivBrowser, {.group = "browser"});
        addWindowCommand(w.methods, "alwaysOnTop", kivAlwaysTop, {.group = "window"});
        addWindowCommand(w.methods, "chrome", kivChrome, {.group = "window"});
        registerFileExchangeBridgeMethods(w.methods);
        registerAssetsBridgeMethods(w.methods, net::systemNetworkPresence());
        registerLlmBridgeMethods(w.methods);
        registerSpeechBridgeMethods(w.methods);
        registerStorageBridgeMethods(w.methods, [](std::function<void()> done) {
            KivAccount::shared().forgetSignIn(std::move(done));
        });
        registerAccountBridgeMethods(w.methods);
        w.pageScriptValues = gatherPageScriptValues;
        return w;
    }();
    return wiring;
}

}  // namespace kiv
