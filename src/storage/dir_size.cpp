/*
 * Adds up the byte sizes of the regular files below a path, walking the folders through
 * descriptors; links are not followed, and whatever cannot be opened or examined counts as 0.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>

#include "storage/folder_walk.h"
#include "storage/kiv_storage.h"

namespace kiv::KivStorage {
namespace {

// Takes the descriptor over; each level of nesting keeps one open until its folder is done.
int64_t sizeBelow(UniqueFd folder) {
    storage::FolderEntries entries(std::move(folder));
    int64_t total = 0;
    while (const dirent* entry = entries.next()) {
        // The entry type from the listing spares a stat for every folder and link.
        if (entry->d_type == DT_DIR) {
            if (UniqueFd child = storage::openFolderAt(entries.fd(), entry->d_name)) total += sizeBelow(std::move(child));
            continue;
        }
        // Some file systems report DT_UNKNOWN for their entries, so those go on to fstatat to
        // learn their type.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        struct stat st {};
        if (::fstatat(entries.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        if (S_ISREG(st.st_mode)) {
            total += st.st_size;
        } else if (S_ISDIR(st.st_mode)) {
            if (UniqueFd child = storage::openFolderAt(entries.fd(), entry->d_name)) total += sizeBelow(std::move(child));
        }
    }
    return total;
}

}  // namespace

// A link given as the path itself yields 0, because lstat looks at the link and not its target.
int64_t dirSize(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) return st.st_size;
    if (!S_ISDIR(st.st_mode)) return 0;
    UniqueFd folder = storage::openFolderAt(AT_FDCWD, path.c_str());
    return folder ? sizeBelow(std::move(folder)) : 0;
}

}  // namespace kiv::KivStorage
