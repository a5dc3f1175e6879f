// Where each category's files are: the application data folder and the web engine's folders.
#include <fcntl.h>

#include <string_view>

#include "common/paths.h"
#include "platform/site_data.h"
#include "storage/folder_walk.h"
#include "storage/kiv_storage.h"

namespace kiv::KivStorage {
namespace {

// An SQLite database is its file and whichever of its journal files exist.
void addDatabase(std::vector<std::string>& files, const std::string& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) files.push_back(path + suffix);
}

}  // namespace

std::string assetsRoot(const std::string& name) { return paths::join(paths::appDataDir(), name); }

std::string voicesFolder() { return assetsRoot("voices"); }

std::vector<std::string> cookieFiles() {
    platform::SiteDataFolders folders = platform::siteDataFolders();
    std::vector<std::string> files;
    addDatabase(files, folders.cookieDatabase);
    addDatabase(files, paths::join(folders.cache, "hsts-storage.sqlite"));
    files.push_back(paths::accountCookieJar());
    return files;
}

std::string netCacheRoot() { return paths::join(platform::siteDataFolders().cache, "WebKitCache"); }

std::vector<std::string> serviceWorkerDatabase() {
    std::string folder = paths::join(platform::siteDataFolders().data, "serviceworkers");
    std::vector<std::string> files;
    // The schema version is part of the name ("ServiceWorkerRegistrations-8.sqlite3").
    storage::FolderEntries entries(storage::openFolderAt(AT_FDCWD, folder.c_str()));
    while (const dirent* entry = entries.next()) {
        if (std::string_view(entry->d_name).starts_with("ServiceWorkerRegistrations"))
            files.push_back(paths::join(folder, entry->d_name));
    }
    return files;
}

}  // namespace kiv::KivStorage
