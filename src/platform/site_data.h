#pragma once
// The web engine's site data: the folders the shared data manager keeps it in, and removal
// through the engine itself. A running engine holds its databases open, so what it manages is
// removed by asking it, never by deleting its files underneath it. The toolkit layer installs
// the one store at start-up; headless runs have none, tests install their own.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::platform {

struct SiteDataFolders {
    std::string data;            // per-origin folders, localStorage, IndexedDB, service workers
    std::string cache;           // Cache Storage, the network cache, HSTS policies
    std::string cookieDatabase;  // SQLite
};

// Below the application data folder.
SiteDataFolders siteDataFolders();

enum class SiteDataType { CacheStorage, ServiceWorkers, Cookies, HstsPolicies, NetworkCache };

struct SiteDataRemoval {
    std::vector<SiteDataType> types;
    // Only what the engine files under this host, every scheme and port of it; none: every site.
    std::optional<std::string> host;
};

class SiteDataStore {
public:
    virtual ~SiteDataStore() = default;
    // Main thread. done runs once, later, on the main thread: true when the engine reports the
    // removal finished, false when it refused or failed.
    virtual void remove(const SiteDataRemoval& removal, std::function<void(bool removed)> done) = 0;
};

std::shared_ptr<SiteDataStore> siteDataStore();
void setSiteDataStore(std::shared_ptr<SiteDataStore> store);

}  // namespace kiv::platform
