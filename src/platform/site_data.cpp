#include "platform/site_data.h"

#include <mutex>

#include "common/paths.h"

namespace kiv::platform {
namespace {

std::mutex storeMutex;
std::shared_ptr<SiteDataStore> installed;

}  // namespace

SiteDataFolders siteDataFolders() {
    std::string base = paths::join(paths::appDataDir(), "WebKit");
    return {paths::join(base, "data"), paths::join(base, "cache"), paths::join(base, "cookies.sqlite")};
}

std::shared_ptr<SiteDataStore> siteDataStore() {
    std::lock_guard lock(storeMutex);
    return installed;
}

void setSiteDataStore(std::shared_ptr<SiteDataStore> store) {
    std::lock_guard lock(storeMutex);
    installed = std::move(store);
}

}  // namespace kiv::platform
