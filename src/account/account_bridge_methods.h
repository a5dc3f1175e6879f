#pragma once
#include "bridge/bridge_table.h"

namespace kiv {

// "accountStatus", "accountLogin", "accountRegister", "accountFindAsk", "accountFindCheck",
// "accountLogout", "accountDeleteMe", "accountExport", "accountShelf", "accountShelfApply",
// "accountRec", "accountServerGet" and "accountServerSet", answered by the shared KivAccount.
void registerAccountBridgeMethods(BridgeTable& table);

}  // namespace kiv
