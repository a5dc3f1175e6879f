#pragma once
#include <string>

#include "bridge/bridge_table.h"

namespace kiv {

// Parses one message body and runs the row of `table` that its method names. Bodies that are
// not JSON objects are ignored without a trace; a call to an unknown method is answered not-ok.
// Main thread.
void dispatchBridgeMessage(KivBridge& bridge, const std::string& body, const BridgeTable& table);

}  // namespace kiv
