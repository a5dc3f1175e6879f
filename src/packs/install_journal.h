#pragma once
// The journal an install keeps in its backup folder while it swaps pack folders, and the
// rollback that reads it: after a failure in this process, or at the next launch's sweep.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "packs/kiv_assets.h"
#include "packs/pack_install.h"

namespace kiv::KivAssets {

struct InstallJournal {
    struct Dir {
        std::string name;
        bool hadOld = false;  // an older copy was in place (and may now lie in the backup folder)
    };
    std::string packId;
    std::vector<Dir> dirs;
    nlohmann::json previousRecord;  // the pack's record member before the install; null when none
};

// 0 or an errno value.
int writeJournal(const std::string& backupDir, const InstallJournal& journal, const InstallFileOps& ops);
// None when the folder holds no journal (nothing was swapped yet, or the install completed).
std::optional<InstallJournal> readJournal(const std::string& backupDir);

// Puts back the folders and the record member the journal describes and removes the journal.
// False when something could not be put back: the journal then stays for the next sweep, and
// the backup folder must not be deleted.
bool rollBack(const std::string& backupDir, const InstallJournal& journal, const InstallFileOps& ops);

// The install record writer over the operations' atomic write.
RecordWriter recordWriter(const InstallFileOps& ops);

}  // namespace kiv::KivAssets
