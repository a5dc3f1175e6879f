#pragma once
#include "bridge/bridge_table.h"

namespace kiv {

// The page's log lines ("jlog").
void registerShellBridgeMethods(BridgeTable& table);

// A window command: the bridge hands it to whoever observes `notification`, with "src" added.
// Registered by the layer that observes it, so the table never lists a command nobody handles.
void addWindowCommand(BridgeTable& table, const char* method, const char* notification, RowClaims claims = {});

}  // namespace kiv
