// Gathers the sites out of the engine's per-type folders:
//   data/storage/<h>/<h>/origin            one folder per top-level origin, holding its origin file
//   cache/CacheStorage/<h>/origin          Cache Storage, with its own origin file
//   data/localstorage/<id>.localstorage*   localStorage, named by the origin's file-name form
//   data/databases/indexeddb/v1/<id>/      IndexedDB; framed origins nest as <id>/<framed id>/
//   data/serviceworkers/Scripts/V1/<h>/    scripts, named by a salted hash of the origin text
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "common/files.h"
#include "common/glib_ptr.h"
#include "common/paths.h"
#include "platform/site_data.h"
#include "storage/folder_walk.h"
#include "storage/kiv_storage.h"

namespace kiv::KivStorage {
namespace {

std::vector<std::string> sortedNames(const std::string& folder) {
    std::vector<std::string> names;
    storage::FolderEntries entries(storage::openFolderAt(AT_FDCWD, folder.c_str()));
    while (const dirent* entry = entries.next()) names.emplace_back(entry->d_name);
    std::sort(names.begin(), names.end());
    return names;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The name the engine gives a service worker registration's script folder: URL-safe Base64,
// unpadded, of SHA-256 over the salt and the top-level origin's text.
std::string scriptFolderName(const std::string& salt, const std::string& originText) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(salt.data()), static_cast<gssize>(salt.size()));
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(originText.data()), static_cast<gssize>(originText.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    GCharPtr encoded(g_base64_encode(digest, length));
    std::string name = encoded.get();
    std::replace(name.begin(), name.end(), '+', '-');
    std::replace(name.begin(), name.end(), '/', '_');
    name.erase(std::remove(name.begin(), name.end(), '='), name.end());
    return name;
}

// Rows in the order they are first met; each origin has one row, each folder without a
// readable origin a row of its own.
class SiteIndex {
public:
    SiteDir& site(const std::optional<Origin>& origin) {
        if (origin) {
            auto [it, added] = byOrigin_.try_emplace(key(*origin), rows_.size());
            if (!added) return rows_[it->second];
        }
        rows_.push_back(SiteDir{.origin = origin});
        return rows_.back();
    }
    std::vector<SiteDir>& rows() { return rows_; }

private:
    static std::string key(const Origin& origin) { return originText(origin); }
    std::map<std::string, size_t> byOrigin_;
    std::vector<SiteDir> rows_;
};

void addOriginFolders(SiteIndex& index, const std::string& root) {
    for (const std::string& name : sortedNames(root)) {
        std::string outer = paths::join(root, name);
        if (!isFolder(outer)) continue;
        std::string inner = paths::join(outer, name);
        if (!isFolder(inner)) inner = outer;
        SiteDir& row = index.site(readOrigin(inner));
        row.outer = outer;
        row.inner = inner;
        row.webCache.push_back(outer);
    }
}

void addCacheStorage(SiteIndex& index, const std::string& root) {
    for (const std::string& name : sortedNames(root)) {
        std::string folder = paths::join(root, name);
        if (isFolder(folder)) index.site(readOrigin(folder)).webCache.push_back(folder);
    }
}

void addLocalStorage(SiteIndex& index, const std::string& root) {
    constexpr std::string_view kSuffix = ".localstorage";
    for (const std::string& name : sortedNames(root)) {
        size_t at = name.find(kSuffix);
        std::string path = paths::join(root, name);
        // Other files there are the engine's own bookkeeping, not a site's.
        if (at == std::string::npos || !isFile(path)) continue;
        index.site(originFromIdentifier(std::string_view(name).substr(0, at))).books.push_back(path);
    }
}

void addIndexedDB(SiteIndex& index, const std::string& root) {
    std::string current = paths::join(root, "v1");
    for (const std::string& name : sortedNames(current)) {
        std::string folder = paths::join(current, name);
        if (!isFolder(folder)) continue;
        auto origin = originFromIdentifier(name);
        SiteDir& row = index.site(origin);
        // Databases of framed origins nest under the top-level origin in folders named like
        // it; the origin's own databases sit beside them in hash-named folders.
        std::vector<std::string> own;
        std::vector<std::string> framed;
        for (const std::string& child : sortedNames(folder)) {
            auto childOrigin = originFromIdentifier(child);
            (origin && childOrigin && *childOrigin != *origin ? framed : own).push_back(paths::join(folder, child));
        }
        if (framed.empty()) {
            row.books.push_back(folder);
        } else {
            row.books.insert(row.books.end(), own.begin(), own.end());
            row.webCache.insert(row.webCache.end(), framed.begin(), framed.end());
        }
    }
    // Databases of the layout before "v1", where the engine has not moved them yet.
    for (const std::string& name : sortedNames(root)) {
        std::string folder = paths::join(root, name);
        if (name == "v1" || !isFolder(folder)) continue;
        if (auto origin = originFromIdentifier(name)) index.site(origin).books.push_back(folder);
    }
}

void addServiceWorkerScripts(SiteIndex& index, const std::string& root) {
    std::string salt = files::read(paths::join(root, "salt")).value_or("");
    std::map<std::string, size_t> byFolderName;
    for (size_t i = 0; i < index.rows().size(); ++i) {
        if (const auto& origin = index.rows()[i].origin) byFolderName[scriptFolderName(salt, originText(*origin))] = i;
    }
    for (const std::string& name : sortedNames(root)) {
        std::string folder = paths::join(root, name);
        if (!isFolder(folder)) continue;
        auto found = byFolderName.find(name);
        SiteDir& row = found != byFolderName.end() ? index.rows()[found->second] : index.site(std::nullopt);
        row.serviceWorkers.push_back(folder);
    }
}

}  // namespace

std::vector<SiteDir> siteDirs(uint16_t port) {
    platform::SiteDataFolders folders = platform::siteDataFolders();
    SiteIndex index;
    addOriginFolders(index, paths::join(folders.data, "storage"));
    addCacheStorage(index, paths::join(folders.cache, "CacheStorage"));
    addLocalStorage(index, paths::join(folders.data, "localstorage"));
    addIndexedDB(index, paths::join(folders.data, "databases/indexeddb"));
    addServiceWorkerScripts(index, paths::join(folders.data, "serviceworkers/Scripts/V1"));
    for (SiteDir& row : index.rows())
        row.isCurrent = row.origin && row.origin->host == "127.0.0.1" && row.origin->port == port;
    return std::move(index.rows());
}

}  // namespace kiv::KivStorage
