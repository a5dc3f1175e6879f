#include "storage/folder_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kiv::storage {

UniqueFd openFolderAt(int parent, const char* name) {
    return UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

FolderEntries::FolderEntries(UniqueFd folder) {
    if (!folder) return;
    dir_ = ::fdopendir(folder.get());
    if (dir_) folder.release();  // the stream owns it now
}

FolderEntries::~FolderEntries() {
    if (dir_) ::closedir(dir_);
}

int FolderEntries::fd() const { return dir_ ? ::dirfd(dir_) : -1; }

const dirent* FolderEntries::next() {
    if (!dir_) return nullptr;
    while (const dirent* entry = ::readdir(dir_)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) return entry;
    }
    return nullptr;
}

namespace {

void removeContents(UniqueFd folder) {
    FolderEntries entries(std::move(folder));
    // Names first, deletions after: a folder changed while it is being read may skip entries.
    std::vector<std::string> names;
    while (const dirent* entry = entries.next()) names.emplace_back(entry->d_name);
    for (const std::string& name : names) removeEntryAt(entries.fd(), name.c_str());
}

}  // namespace

void removeEntryAt(int parent, const char* name) {
    // Files and links go at the first try; only a real folder is opened and emptied.
    if (::unlinkat(parent, name, 0) == 0 || errno != EISDIR) return;
    if (UniqueFd child = openFolderAt(parent, name)) removeContents(std::move(child));
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

void removePath(const std::string& path) { removeEntryAt(AT_FDCWD, path.c_str()); }

}  // namespace kiv::storage
