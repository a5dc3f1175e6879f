#pragma once
#include "bridge/bridge_table.h"

namespace kiv {

// Rows that exchange files and addresses with the desktop: importing books, saving exported
// files, choosing paths, opening addresses and the browser's download folder.
void registerFileExchangeBridgeMethods(BridgeTable& table);

}  // namespace kiv
