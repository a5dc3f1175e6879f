#pragma once
#include <string>

#include "bridge/bridge_message.h"
#include "bridge/bridge_table.h"

namespace kiv {

// Runs the row of `table` that the message's method names; a call to an unknown method is
// answered not-ok. Main thread.
void dispatchBridgeMessage(KivBridge& bridge, const BridgeMessage& message, const BridgeTable& table);

// Parses one message body and dispatches it. Bodies that are not JSON objects are ignored
// without a trace. Main thread.
void dispatchBridgeMessage(KivBridge& bridge, const std::string& body, const BridgeTable& table);

enum class PageMessageOutcome { Dispatched, NotAMessage, WithoutSecret };

// A body as the web view delivered it, from any frame: dispatched only when it carries this
// run's secret (see run_secret.h). Nothing of a dropped message reaches the table or the page.
PageMessageOutcome dispatchPageMessage(KivBridge& bridge, const std::string& body, const BridgeTable& table);

}  // namespace kiv
