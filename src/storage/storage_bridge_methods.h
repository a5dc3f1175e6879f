#pragma once
#include "bridge/bridge_table.h"
#include "storage/kiv_storage.h"

namespace kiv {

// "storageStats", "storageClear"; clearing "cookies" also signs the account client out.
// serverPort is the local server's port, asked on the main thread at each request.
void registerStorageBridgeMethods(BridgeTable& table, std::function<uint16_t()> serverPort,
                                  KivStorage::ForgetAccountCookies forgetAccountCookies);

}  // namespace kiv
