#include "bridge/shell_bridge_methods.h"

#include "bridge/kiv_bridge.h"
#include "common/json.h"
#include "common/log.h"
#include "common/notification_center.h"

namespace kiv {

void registerShellBridgeMethods(BridgeTable& table) {
    table.add("jlog", [](const BridgeRequest& req) { logLine("[JS] " + json::getString(req.args, "msg")); });

    struct WindowCommand {
        const char* method;
        const char* notification;
    };
    static constexpr WindowCommand windowCommands[] = {
        {"browserOpen", kivBrowserOpen}, {"browser", kivBrowser},   {"miniWindow", kivMiniWindow},
        {"alwaysOnTop", kivAlwaysTop},   {"chrome", kivChrome},
    };
    for (const auto& command : windowCommands) {
        table.add(command.method, [name = std::string(command.notification)](const BridgeRequest& req) {
            req.bridge.post(name, req.args);
        });
    }
}

}  // namespace kiv
