/*
 * Puts methods into the bridge's table: one writes the page's text to the log, the other passes
 * the page's arguments on as a named notification.
 */
#include "bridge/shell_bridge_methods.h"

#include "bridge/kiv_bridge.h"
#include "common/json.h"
#include "common/log.h"

namespace kiv {

void registerShellBridgeMethods(BridgeTable& table) {
    table.add("jlog", [](const BridgeRequest& req) { logLine("[JS] " + json::getString(req.args, "msg")); });
}

void addWindowCommand(BridgeTable& table, const char* method, const char* notification, RowClaims claims) {
    // The notification name is copied into the lambda, so the caller's pointer need not outlive
    // this call.
    table.add(
        method, [name = std::string(notification)](const BridgeRequest& req) { req.bridge.post(name, req.args); },
        std::move(claims));
}

}  // namespace kiv
