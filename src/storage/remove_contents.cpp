/*
 * Empties a folder entry by entry, leaving alone what changed too recently, and applies that with
 * a one-day limit to the import folder as low-priority background work.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/work_pool.h"
#include "storage/folder_walk.h"
#include "storage/kiv_storage.h"

namespace kiv::KivStorage {
namespace {

constexpr double kImportPurgeAge = 24 * 60 * 60;

double seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9; }

}  // namespace

void rmContents(const std::string& folder, double olderThanSeconds) {
    storage::FolderEntries entries(storage::openFolderAt(AT_FDCWD, folder.c_str()));
    if (!entries.valid()) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Names are copied out before the first deletion: readdir does not specify what it returns for
    // a folder that changes during the walk.
    std::vector<std::string> names;
    while (const dirent* entry = entries.next()) names.emplace_back(entry->d_name);
    for (const std::string& name : names) {
        // With a limit of 600, an entry changed 599 seconds ago stays and one of exactly 600 goes.
        // A date in the future gives a negative age and stays.
        if (olderThanSeconds > 0) {
            struct stat st {};
            // The entry's own date: a link is judged by itself, not by what it points to.
            if (::fstatat(entries.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                seconds(now) - seconds(st.st_mtim) < olderThanSeconds)
                continue;
        }
        storage::removeEntryAt(entries.fd(), name.c_str());
    }
}

void autopurgeImports() {
    runBlocking([folder = paths::importDir()] { rmContents(folder, kImportPurgeAge); }, Priority::Utility);
}

}  // namespace kiv::KivStorage
