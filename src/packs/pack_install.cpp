/*
 * Installs, removes and cleans up pack folders by renaming whole folders inside externalRoot, so
 * that each step can be undone. install checks the archive and hands a tagged staging and backup
 * path to Swap, which unpacks, journals, moves the folders, updates the record and then deletes
 * the journal. The journal decides what happens to a backup folder: while it can be read, the
 * backup is rolled back, and without it the backup is deleted. remove uses the same kind of backup
 * folder but writes no journal. One mutex covers the folder work of install, remove and sweepTemp.
 */
#include "packs/pack_install.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "common/io_error_text.h"
#include "common/paths.h"
#include "common/sha256_file.h"
#include "common/zip_extract.h"
#include "packs/install_journal.h"
#include "packs/kiv_assets.h"

namespace kiv::KivAssets {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Two installs of one pack interleaving their moves would leave a mix of both; a removal or the
// sweep in between would delete folders an install is about to move.
std::mutex& packFoldersMutex() {
    static std::mutex mutex;
    return mutex;
}

// lstat looks at the link itself, so a dangling link counts as present and gets moved aside like a
// folder.
bool present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isRealFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first n characters of text (whole UTF-8 sequences), for messages.
std::string firstCharacters(const std::string& text, long n) {
    // Invalid UTF-8 is cut by bytes instead, since the GLib character functions need valid text.
    if (!g_utf8_validate_len(text.data(), static_cast<gssize>(text.size()), nullptr)) return text.substr(0, static_cast<size_t>(n));
    if (g_utf8_strlen(text.data(), static_cast<gssize>(text.size())) <= n) return text;
    const char* end = g_utf8_offset_to_pointer(text.data(), n);
    return std::string(text.data(), static_cast<size_t>(end - text.data()));
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(g_ascii_tolower(c));
    return text;
}

// The first 8 characters of a UUID are the hex digits before its first dash, so "3f2a9c1b-..."
// gives "3F2A9C1B". Staging and backup of one install share the tag.
std::string freshTag() {
    gchar* uuid = g_uuid_string_random();
    std::string tag(uuid, 8);
    g_free(uuid);
    for (char& c : tag) c = static_cast<char>(g_ascii_toupper(c));
    return tag;
}

// "，因为磁盘空间不足" or "（系统的说明）".
std::string because(int error) {
    if (auto reason = ioErrorReason(error)) return "，因为" + *reason;
    return std::string("（") + std::strerror(error) + "）";
}

std::optional<InstallError> verifyChecksum(const std::string& zip, const std::string& expected) {
    if (expected.empty()) return std::nullopt;
    auto actual = sha256OfFile(zip);
    if (!actual) return InstallError::checksum("读不到下载的文件");
    // Only the expected digest is lowered, so an upper-case one in the manifest matches as long as
    // sha256OfFile returns lower-case hex.
    if (*actual == lowered(expected)) return std::nullopt;
    return InstallError::checksum("期望 " + firstCharacters(expected, 12) + "…，实际 " + firstCharacters(*actual, 12) + "…");
}

std::optional<InstallError> unpack(const std::string& zip, const std::string& staging) {
    auto failure = zip::extractZip(zip, staging);
    if (!failure) return std::nullopt;
    if (failure->kind == zip::ExtractFailure::Kind::BadArchive) return InstallError::badZip();
    return InstallError::move("没法解压到扩展包目录" + because(failure->error));
}

// One install from its staging folder on: the folder swap, the record, the clean-up.
class Swap {
public:
    // Keeps references to the pack and the operations, so both must outlive the object. Nothing on
    // disk changes until run.
    Swap(const Pack& pack, const InstallFileOps& ops, std::string staging, std::string backup)
        : pack_(pack), ops_(ops), root_(externalRoot()), staging_(std::move(staging)), backup_(std::move(backup)) {}

    ~Swap() {
        // The backup folder may hold the only copy of an older folder while a journal remains.
        ops_.removeTree(staging_);
        // After a commit the journal is gone and the old folders are deleted here. After a
        // rollback that left the journal behind, the backup stays for sweepTemp to try again.
        if (!readJournal(backup_)) ops_.removeTree(backup_);
    }

    // Up to the journal, a failure needs no rollback because no pack folder has been touched.
    // After it, each failure goes through failWith.
    InstallResult run(const std::string& zip, const std::string& version, const std::string& sha256) {
        if (auto error = unpack(zip, staging_)) return {{}, error};
        std::vector<std::pair<std::string, std::string>> found;
        // A folder the archive lacks is skipped, and an installed copy of it stays as it is. Only
        // an archive with none of the pack's folders is refused.
        for (const std::string& name : pack_.dirs)
            if (auto path = find(name, staging_)) found.emplace_back(name, *path);
        if (found.empty()) return {{}, InstallError::noPayload()};
        // A link that pointed inside the archive must still point inside the folder that moves.
        for (const auto& [name, path] : found)
            if (!zip::linksStayInside(path)) return {{}, InstallError::badZip()};

        std::error_code ignored;
        fs::create_directories(backup_, ignored);
        journal_.packId = pack_.id;
        // Whether a folder of that name exists must be noted before the first move, because
        // afterwards the new folder would be mistaken for an old one.
        for (const auto& [name, path] : found) journal_.dirs.push_back({name, present(paths::join(root_, name))});
        // A null value stands for a pack that had no record member.
        journal_.previousRecord = installedRecord(pack_.id).value_or(json());
        // The journal has to be on disk before moveIn runs, or a process killed between two moves
        // would leave nothing to undo them by.
        if (int error = writeJournal(backup_, journal_, ops_)) return {{}, InstallError::move("没法记下安装进度" + because(error))};

        std::vector<std::string> moved;
        for (const auto& [name, path] : found) {
            if (auto error = moveIn(name, path)) return failWith(*error);
            moved.push_back(name);
        }
        std::sort(moved.begin(), moved.end());
        // Runs after the moves because the recorded size is measured from the folders now in
        // place.
        if (!recordInstall(version, sha256, moved))
            return failWith(InstallError::move("安装记录没法保存" + because(errno)));
        // Removing the journal is the commit: from here on the sweep keeps the new folders.
        if (int error = ops_.removeTree(paths::join(backup_, ".journal")))
            return failWith(InstallError::move("没法完成安装" + because(error)));
        return {moved, std::nullopt};
    }

private:
    // Moves the old folder aside, then the new one in. A failure of the second step leaves the old
    // folder in the backup, and the caller's failWith puts things back.
    std::optional<InstallError> moveIn(const std::string& name, const std::string& path) {
        const std::string target = paths::join(root_, name);
        if (present(target) && ops_.rename(target, paths::join(backup_, name)) != 0)
            return InstallError::move(name + "：旧版本没法挪开");
        if (ops_.rename(path, target) == 0) return std::nullopt;
        // Copying is the fallback when the rename fails. The source stays in staging, which the
        // destructor deletes.
        if (int error = ops_.copyTree(path, target)) return InstallError::move(name + "：复制失败" + because(error));
        return std::nullopt;
    }

    bool recordInstall(const std::string& version, const std::string& sha256, const std::vector<std::string>& dirs) {
        json member;
        // With both texts empty, member stays null, and the lambda below then erases the pack's
        // entry instead of writing one.
        if (!version.empty() || !sha256.empty()) {
            member = {
                {"version", version},
                {"sha256", lowered(sha256)},
                {"dirs", dirs},
                {"size", externalSize(pack_)},
                {"at", std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()},
            };
        }
        return updateInstalled(
            [&](json& record) {
                if (member.is_object())
                    record[pack_.id] = member;
                else
                    record.erase(pack_.id);
            },
            recordWriter(ops_));
    }

    InstallResult failWith(InstallError error) {
        // The result of rollBack is not passed on: the caller gets the error that caused the
        // rollback.
        rollBack(backup_, journal_, ops_);
        return {{}, std::move(error)};
    }

    const Pack& pack_;
    const InstallFileOps& ops_;
    const std::string root_;
    const std::string staging_;
    const std::string backup_;
    InstallJournal journal_;
};

}  // namespace

InstallResult install(const std::string& zip, const std::string& packId, const std::string& version,
                      const std::string& sha256, const InstallFileOps& ops) {
    const Pack* pack = KivAssets::pack(packId);
    if (!pack) return {{}, InstallError::noPayload()};
    // Hashing comes before the lock, so a large archive does not hold up other installs or
    // removals while it is read. Unpacking does happen under the lock.
    if (auto error = verifyChecksum(zip, sha256)) return {{}, error};

    std::lock_guard lock(packFoldersMutex());
    const std::string root = externalRoot();
    std::error_code ignored;
    fs::create_directories(root, ignored);
    const std::string tag = freshTag();
    const std::string staging = paths::join(root, ".staging-" + packId + "-" + tag);
    fs::create_directories(staging, ignored);
    // Declared after the lock, so its destructor clears staging and backup while the mutex is
    // still held and a sweep cannot meet them half deleted.
    Swap swap(*pack, ops, staging, paths::join(root, ".backup-" + packId + "-" + tag));
    return swap.run(zip, version, sha256);
}

// Tests the direct child first, then descends. For "models", the path a/b/models is found, since b
// is searched at depth 2, but a/b/c/models is not. With several matches in sibling folders,
// directory order decides. A folder that cannot be listed counts as having no match.
std::optional<std::string> find(const std::string& name, const std::string& root, int depth) {
    const std::string direct = paths::join(root, name);
    if (isRealFolder(direct)) return direct;
    if (depth >= 2) return std::nullopt;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        const std::string path = it->path().string();
        if (entry.starts_with("__MACOSX") || !isRealFolder(path)) continue;
        if (auto found = find(name, path, depth + 1)) return found;
    }
    return std::nullopt;
}

// An unknown id gives an empty list. Each folder is handled on its own, so the result can name
// only some of the pack's folders.
std::vector<std::string> remove(const std::string& packId, const InstallFileOps& ops) {
    const Pack* pack = KivAssets::pack(packId);
    if (!pack) return {};
    std::lock_guard lock(packFoldersMutex());
    const std::string root = externalRoot();
    // Moved aside first, so a removal cut short leaves whole folders or none; the sweep deletes
    // what is left of the aside folder.
    const std::string aside = paths::join(root, ".backup-" + packId + "-" + freshTag());
    std::vector<std::string> removed;
    for (const std::string& name : pack->dirs) {
        const std::string target = paths::join(root, name);
        if (!present(target)) continue;
        std::error_code ignored;
        // Made only once there is something to move, so removing a pack that is not there creates
        // no folder.
        fs::create_directories(aside, ignored);
        // If the folder cannot be moved aside it is deleted where it stands; only when that fails
        // too is it left out of the result.
        if (ops.rename(target, paths::join(aside, name)) == 0 || ops.removeTree(target) == 0) removed.push_back(name);
    }
    ops.removeTree(aside);
    // One deleted folder is enough to drop the pack's record member, even if others could not be
    // removed.
    if (!removed.empty()) updateInstalled([&](json& record) { record.erase(packId); }, recordWriter(ops));
    return removed;
}

void sweepTemp(const InstallFileOps& ops) {
    std::lock_guard lock(packFoldersMutex());
    std::error_code ec;
    for (fs::directory_iterator it(externalRoot(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string path = it->path().string();
        if (name.starts_with(".staging-")) {
            // Staging holds only unpacked copies, so it can go without a look inside; the older
            // folders are in the backup.
            ops.removeTree(path);
        } else if (name.starts_with(".backup-")) {
            auto journal = readJournal(path);
            // No readable journal means there is nothing to undo: the install had committed, or
            // the folder came from remove. If rollBack returns false, the folder and its journal
            // stay for the next sweep.
            if (!journal || rollBack(path, *journal, ops)) ops.removeTree(path);
        }
    }
}

}  // namespace kiv::KivAssets
