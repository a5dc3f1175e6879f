/*
 * Takes a message from its text to the handler that answers it: parse, look up the row, call it.
 * Only dispatchPageMessage checks the run's secret, before handing on to the first overload, so
 * bodies delivered by a web view have to enter there.
 */
#include "bridge/bridge_dispatch.h"

#include <exception>

#include "bridge/kiv_bridge.h"
#include "bridge/run_secret.h"
#include "common/log.h"

namespace kiv {

void dispatchBridgeMessage(KivBridge& bridge, const BridgeMessage& message, const BridgeTable& table) {
    const BridgeHandler* handler = table.find(message.method);
    if (!handler) {
        bridge.reply(message.id, false, "未知方法 " + message.method);
        return;
    }
    // A handler fault must neither unwind into the toolkit's signal dispatch nor leave the
    // page's promise pending.
    try {
        (*handler)(BridgeRequest{bridge, message.id, message.args});
    } catch (const std::exception& e) {
        // The exception's text goes to the log, while the page gets a fixed message. A message
        // without an id reaches reply with an absent one.
        logLine("[KivBridge] " + message.method + " failed: " + e.what());
        bridge.reply(message.id, false, "原生端错误");
    }
}

void dispatchBridgeMessage(KivBridge& bridge, const std::string& body, const BridgeTable& table) {
    if (auto message = parseBridgeMessage(body)) dispatchBridgeMessage(bridge, *message, table);
}

PageMessageOutcome dispatchPageMessage(KivBridge& bridge, const std::string& body, const BridgeTable& table) {
    auto message = parseBridgeMessage(body);
    if (!message) return PageMessageOutcome::NotAMessage;
    if (!isBridgeRunSecret(message->secret)) return PageMessageOutcome::WithoutSecret;
    dispatchBridgeMessage(bridge, *message, table);
    return PageMessageOutcome::Dispatched;
}

}  // namespace kiv
