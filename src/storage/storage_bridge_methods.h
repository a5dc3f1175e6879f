#pragma once
#include "bridge/bridge_table.h"
#include "storage/kiv_storage.h"

namespace kiv {

// "storageStats", "storageClear"; clearing "cookies" also signs the account client out.
void registerStorageBridgeMethods(BridgeTable& table, KivStorage::ForgetAccountCookies forgetAccountCookies);

}  // namespace kiv
