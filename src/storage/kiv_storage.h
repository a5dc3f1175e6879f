#pragma once
// The application's disk use by category, clearing of categories and the purge of stale imported
// copies. Stateless: every call measures the disk afresh.
//
// The web engine keeps site data in folders per data type, each keyed by origin, not in one
// folder per site; a site here is one origin gathered from all of them (docs/platform.md).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv {

struct Origin {
    std::string scheme;
    std::string host;
    uint16_t port = 0;  // 0: the origin names no port
    bool operator==(const Origin&) const = default;
};

// One site: everything the engine keeps for one top-level origin.
struct SiteDir {
    std::string outer;  // the origin's folder under "storage", "" when it has none
    std::string inner;  // the folder in it that holds the origin file
    std::optional<Origin> origin;
    bool isCurrent = false;
    std::vector<std::string> books;           // localStorage files, first-party IndexedDB
    std::vector<std::string> webCache;        // the origin's folder, Cache Storage, framed sites' data
    std::vector<std::string> serviceWorkers;  // the scripts of its service worker registrations
};

namespace KivStorage {

// <app data>/name: "assets" (the pack root) and "import" (the imported copies).
std::string assetsRoot(const std::string& name);
std::string voicesFolder();
// The cookie database and the engine's HTTP state (HSTS policies), with their SQLite sidecars,
// and the account client's cookie jar.
std::vector<std::string> cookieFiles();
std::string netCacheRoot();
// The registration database every origin's service workers share.
std::vector<std::string> serviceWorkerDatabase();

// The origin file's bytes: u32 length, flag, scheme, u32 length, flag, host, port flag, u16
// port, little-endian; anything after that is ignored. None for every truncation.
std::optional<Origin> parseOrigin(std::string_view bytes);
// The file "origin" in the folder; none when it is missing or unreadable.
std::optional<Origin> readOrigin(const std::string& folder);
// The engine's file-name form of an origin: scheme "_" host "_" port, "%XX" escapes in the host.
std::optional<Origin> originFromIdentifier(std::string_view identifier);
// "scheme://host[:port]", as the engine serialises an origin.
std::string originText(const Origin& origin);
// The host, ":" and the port when there is one; a host-less origin shows its scheme.
std::string originLabel(const Origin& origin);

// Every site the engine keeps data for, those with a per-origin folder first in folder order.
std::vector<SiteDir> siteDirs(uint16_t port);
// Bytes of the regular files at or below path; links are never followed.
int64_t dirSize(const std::string& path);
int64_t voicePackBytes();

// The snapshot object; port is the local server's, whose origin holds the books.
nlohmann::json snapshot(uint16_t port);

// Drops the account client's own cookies (its sign-in) and calls `done` once that is on disk,
// on any thread. "cookies" promises that sites must sign in again, the account service included.
using ForgetAccountCookies = std::function<void(std::function<void()> done)>;

// Clears the categories with these ids and calls completion once, on the main thread, with a
// fresh snapshot plus "freed" and "failed" (ids the engine did not clear). Main thread.
void clear(const std::vector<std::string>& ids, uint16_t port, ForgetAccountCookies forgetAccountCookies,
           std::function<void(nlohmann::json result)> completion);

// Deletes the entries directly in folder, each with everything below it, except those changed
// less than olderThanSeconds ago (0: no age limit). Links are deleted as links, never followed;
// the folder itself stays.
void rmContents(const std::string& folder, double olderThanSeconds);
// Imported copies not changed for 24 hours go, in the background.
void autopurgeImports();

}  // namespace KivStorage
}  // namespace kiv
