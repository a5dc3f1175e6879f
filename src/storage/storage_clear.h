#pragma once
// The clearing sequence with its engine and the engine's time-out given, so tests can supply
// both; KivStorage::clear uses the installed store.
#include <chrono>
#include <memory>

#include "platform/site_data.h"
#include "storage/kiv_storage.h"

namespace kiv::storage {

struct EngineAccess {
    std::shared_ptr<platform::SiteDataStore> store;  // none: the engine's categories fail
    // A removal the engine has not answered by then counts as failed, so the reply still comes.
    std::chrono::milliseconds timeout{30000};
};

void clearWith(const std::vector<std::string>& ids, uint16_t port, EngineAccess engine,
               KivStorage::ForgetAccountCookies forgetAccountCookies,
               std::function<void(nlohmann::json result)> completion);

}  // namespace kiv::storage
