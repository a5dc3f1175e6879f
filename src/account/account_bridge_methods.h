#pragma once
#include "bridge/bridge_table.h"

namespace kiv {

class KivAccount;

// "accountStatus", "accountLogin", "accountRegister", "accountFindAsk", "accountFindCheck",
// "accountLogout", "accountDeleteMe", "accountExport", "accountShelf", "accountShelfApply",
// "accountRec", "accountServerGet" and "accountServerSet", answered by `account`, which outlives
// the rows.
void registerAccountBridgeMethods(BridgeTable& table, KivAccount& account);

}  // namespace kiv
