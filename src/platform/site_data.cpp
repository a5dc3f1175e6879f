/*
 * Names the web engine's folders and holds the installed site data store in a locked slot. The GTK
 * web context opens these same paths, so changing one leaves existing data behind.
 */
#include "platform/site_data.h"

#include "common/paths.h"
#include "platform/provider_slot.h"

namespace kiv::platform {
namespace {

ProviderSlot<SiteDataStore> installed;

}  // namespace

SiteDataFolders siteDataFolders() {
    std::string base = paths::join(paths::appDataDir(), "WebKit");
    return {paths::join(base, "data"), paths::join(base, "cache"), paths::join(base, "cookies.sqlite")};
}

std::shared_ptr<SiteDataStore> siteDataStore() { return installed.get(); }

void setSiteDataStore(std::shared_ptr<SiteDataStore> store) { installed.set(std::move(store)); }

}  // namespace kiv::platform
