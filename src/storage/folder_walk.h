#pragma once
// Walking folders through descriptors: every step opens the next folder relative to the one
// already open and refuses links, so a walk never leaves the tree it started in, even when a
// folder is swapped for a link while it runs.
#include <dirent.h>

#include <string>

#include "common/unique_fd.h"

namespace kiv::storage {

// The folder name below parent (AT_FDCWD for a path); invalid when it is not a folder or is a link.
UniqueFd openFolderAt(int parent, const char* name);

// The entries of an open folder but "." and "..".
class FolderEntries {
public:
    explicit FolderEntries(UniqueFd folder);
    ~FolderEntries();
    FolderEntries(const FolderEntries&) = delete;
    FolderEntries& operator=(const FolderEntries&) = delete;

    bool valid() const { return dir_ != nullptr; }
    int fd() const;
    // The next entry; nullptr at the end or on a read error.
    const dirent* next();

private:
    DIR* dir_ = nullptr;
};

// Deletes the entry name below parent with everything in it; a link goes as a link. Failures
// leave what could not be deleted in place.
void removeEntryAt(int parent, const char* name);
// The same for a path; nothing happens when it does not exist.
void removePath(const std::string& path);

}  // namespace kiv::storage
