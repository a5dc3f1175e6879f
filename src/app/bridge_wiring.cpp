/*
 * Assembles the dispatch table by letting each subsystem add its own rows, then attaches the
 * function that gathers the page script's values. The table aborts on a repeated method name, so
 * no two registrations here may claim the same one. The closures keep references to the services,
 * not copies.
 */
#include "app/bridge_wiring.h"

#include "account/account_bridge_methods.h"
#include "bridge/shell_bridge_methods.h"
#include "common/notification_center.h"
#include "files/file_exchange.h"
#include "llm/llm_bridge_methods.h"
#include "packs/assets_bridge_methods.h"
#include "speech/speech_bridge_methods.h"
#include "storage/storage_bridge_methods.h"

namespace kiv {

std::unique_ptr<BridgeWiring> makeShellBridgeWiring(const ShellServices& services) {
    const KivHttpServer& server = services.server;
    auto wiring = std::make_unique<BridgeWiring>();
    BridgeTable& methods = wiring->methods;
    registerShellBridgeMethods(methods);
    // The window commands the application delegate observes.
    addWindowCommand(methods, "miniWindow", kivMiniWindow, {.ops = {"window.mini"}});
    addWindowCommand(methods, "browserOpen", kivBrowserOpen, {.group = "browser"});
    addWindowCommand(methods, "browser", kivBrowser, {.group = "browser"});
    addWindowCommand(methods, "alwaysOnTop", kivAlwaysTop, {.group = "window"});
    addWindowCommand(methods, "chrome", kivChrome, {.group = "window"});
    registerFileExchangeBridgeMethods(methods);
    registerAssetsBridgeMethods(methods, services.downloader, services.networkAvailable);
    registerLlmBridgeMethods(methods, services.llm);
    registerSpeechBridgeMethods(methods, services.voices);
    KivAccount& account = services.account;
    // Storage receives two callbacks: one reads the port at each call, the other passes done on to
    // the account.
    registerStorageBridgeMethods(
        methods, [&server] { return server.port(); },
        [&account](std::function<void()> done) { account.forgetSignIn(std::move(done)); });
    registerAccountBridgeMethods(methods, account);
    // The port is read when the values are asked for, so a server that starts listening later is
    // still seen. Without a base URL it is absent, and kernelOrigins then stays empty.
    wiring->pageScriptValues = [&server, &llm = services.llm] {
        return gatherPageScriptValues(server.baseURL() ? std::optional(server.port()) : std::nullopt, llm);
    };
    return wiring;
}

}  // namespace kiv
