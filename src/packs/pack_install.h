#pragma once
// Putting a pack archive's folders into place under externalRoot, taking them away again, and
// the launch sweep of what an interrupted install left behind.
//
// An install unpacks into ".staging-<id>-<tag>" and moves older copies into ".backup-<id>-<tag>"
// before moving the new folders in. Before the first move it writes a journal into the backup
// folder (which folders it will replace, and the pack's record member as it was); the journal
// is removed once every folder and the record are in place. So a process killed half way is
// undone by the next sweepTemp: the pack is then the old one or the new one, never a mix.
// Installs, removals and the sweep run one at a time across the process.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "packs/install_error.h"

namespace kiv {

// The operations that change the pack folders, one place for tests to make each of them fail
// or to stop the process there. Each returns 0 or an errno value.
struct InstallFileOps {
    std::function<int(const std::string& from, const std::string& to)> rename;
    std::function<int(const std::string& from, const std::string& to)> copyTree;
    std::function<int(const std::string& path)> removeTree;
    // Replaces the file atomically.
    std::function<int(const std::string& path, const std::string& content)> writeFile;

    static const InstallFileOps& real();
};

struct InstallResult {
    std::vector<std::string> dirs;  // the installed folder names, sorted
    std::optional<InstallError> error;
};

namespace KivAssets {

// Blocks for the whole checksum and unpack: never on the main thread. An empty sha256 skips the
// check; with neither version nor sha256 the pack's record member is removed, else written.
InstallResult install(const std::string& zip, const std::string& packId, const std::string& version,
                      const std::string& sha256, const InstallFileOps& ops = InstallFileOps::real());

// The first real folder (links are not followed) called name at root or at most two folders
// below it, skipping folders whose names begin with "__MACOSX".
std::optional<std::string> find(const std::string& name, const std::string& root, int depth = 0);

// The pack's folders under externalRoot that were deleted; the bundle's copies stay.
std::vector<std::string> remove(const std::string& packId, const InstallFileOps& ops = InstallFileOps::real());

// Undoes interrupted installs and deletes every ".staging-" and ".backup-" folder. Resume
// files of downloads stay.
void sweepTemp(const InstallFileOps& ops = InstallFileOps::real());

}  // namespace KivAssets
}  // namespace kiv
