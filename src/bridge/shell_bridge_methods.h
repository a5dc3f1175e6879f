#pragma once
#include "bridge/bridge_table.h"

namespace kiv {

// Rows the bridge answers itself: the page's log lines and the window commands, which it hands
// to the application shell as notifications.
void registerShellBridgeMethods(BridgeTable& table);

}  // namespace kiv
