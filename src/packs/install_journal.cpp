/*
 * Saves what an install is about to change and undoes it from that note. writeJournal stores the
 * folder names, whether each had an older copy, and the pack's earlier record member; readJournal
 * checks that text before rollBack acts on it. rollBack restores folders first, then the record,
 * and drops the journal last, so an interrupted or partly failed rollback can be run again.
 */
#include "packs/install_journal.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/files.h"
#include "common/paths.h"
#include "packs/kiv_assets.h"

namespace kiv::KivAssets {
namespace {

using nlohmann::json;

constexpr const char* kJournalName = ".journal";

// Links count as present: a pack folder may be a link the user made.
bool present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// The writer keeps a reference to ops, which must outlive it. The error goes into errno because
// saveInstalled reads it from there for its log line.
RecordWriter recordWriter(const InstallFileOps& ops) {
    return [&ops](const std::string& path, const std::string& content) {
        int error = ops.writeFile(path, content);
        errno = error;
        return error == 0;
    };
}

int writeJournal(const std::string& backupDir, const InstallJournal& journal, const InstallFileOps& ops) {
    json dirs = json::array();
    for (const auto& dir : journal.dirs) dirs.push_back({{"name", dir.name}, {"hadOld", dir.hadOld}});
    json text = {{"pack", journal.packId}, {"dirs", dirs}, {"record", journal.previousRecord}};
    // Invalid UTF-8 in a name or record is replaced; the default handler would throw instead.
    return ops.writeFile(paths::join(backupDir, kJournalName), text.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::optional<InstallJournal> readJournal(const std::string& backupDir) {
    auto text = files::read(paths::join(backupDir, kJournalName));
    if (!text) return std::nullopt;
    // Parsing without exceptions gives a discarded value for torn text, which fails the object
    // test below.
    json parsed = json::parse(*text, nullptr, false);
    if (!parsed.is_object() || !parsed["pack"].is_string() || !parsed["dirs"].is_array()) return std::nullopt;
    InstallJournal journal;
    journal.packId = parsed["pack"].get<std::string>();
    for (const json& dir : parsed["dirs"]) {
        if (!dir.is_object() || !dir["name"].is_string() || !dir["hadOld"].is_boolean()) return std::nullopt;
        std::string name = dir["name"].get<std::string>();
        // Only plain folder names of externalRoot: the journal must not point the rollback elsewhere.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
        journal.dirs.push_back({std::move(name), dir["hadOld"].get<bool>()});
    }
    // A null here tells rollBack that the pack had no record member, so it erases the one the
    // install may have added.
    journal.previousRecord = parsed["record"].is_object() ? parsed["record"] : json();
    return journal;
}

bool rollBack(const std::string& backupDir, const InstallJournal& journal, const InstallFileOps& ops) {
    const std::string root = externalRoot();
    bool complete = true;
    for (const auto& dir : journal.dirs) {
        const std::string target = paths::join(root, dir.name);
        const std::string saved = paths::join(backupDir, dir.name);
        // Without a saved copy, an older folder was never moved aside and is still in place.
        if (dir.hadOld && !present(saved)) continue;
        // The new folder has to go before the saved one can take its name. If it cannot be
        // removed, the saved copy stays in the backup and the other folders are still tried.
        if (present(target) && ops.removeTree(target) != 0) {
            complete = false;
            continue;
        }
        if (dir.hadOld && ops.rename(saved, target) != 0) complete = false;
    }
    bool recordBack = updateInstalled(
        [&journal](json& record) {
            if (journal.previousRecord.is_object())
                record[journal.packId] = journal.previousRecord;
            else
                record.erase(journal.packId);
        },
        recordWriter(ops));
    if (!complete || !recordBack) return false;
    // Folders already moved back have no saved copy, so a second run skips them.
    return ops.removeTree(paths::join(backupDir, kJournalName)) == 0;
}

}  // namespace kiv::KivAssets
