#include "bridge/bridge_dispatch.h"

#include <exception>

#include "bridge/bridge_message.h"
#include "bridge/kiv_bridge.h"
#include "common/log.h"

namespace kiv {

void dispatchBridgeMessage(KivBridge& bridge, const std::string& body, const BridgeTable& table) {
    auto message = parseBridgeMessage(body);
    if (!message) return;

    const BridgeHandler* handler = table.find(message->method);
    if (!handler) {
        bridge.reply(message->id, false, "未知方法 " + message->method);
        return;
    }
    // A handler fault must neither unwind into the toolkit's signal dispatch nor leave the
    // page's promise pending.
    try {
        (*handler)(BridgeRequest{bridge, message->id, message->args});
    } catch (const std::exception& e) {
        logLine("[KivBridge] " + message->method + " failed: " + e.what());
        bridge.reply(message->id, false, "原生端错误");
    }
}

}  // namespace kiv
