// Installing pack archives: where the folders are found, checksums, the record, hostile archives,
// and what a failure or a killed process at each file operation leaves behind.
#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "common/files.h"
#include "common/sha256_file.h"
#include "packs/kiv_assets.h"
#include "packs/pack_install.h"
#include "packs/pack_roots.h"
#include "support/zip_builder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ZipEntry;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Everything the user sees of the packs: every path under externalRoot that does not begin with
// ".", with file contents, and the install record.
struct PackState {
    // Keys are paths relative to externalRoot. A folder has the value "<dir>", so even an empty
    // folder left behind shows up as a difference.
    std::map<std::string, std::string> tree;
    json record;
    // Memberwise comparison, so EXPECT_EQ(state(), before) checks the files and the record
    // together.
    bool operator==(const PackState&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PackState. Without it a failed comparison would print raw bytes.
void PrintTo(const PackState& state, std::ostream* out) {
    for (const auto& [path, content] : state.tree) *out << "\n  " << path << " = " << content;
    *out << "\n  record " << state.record.dump();
}

// Each operation counts; the one numbered failAt returns failError, the one numbered killAt kills
// the process before it runs.
struct CountingOps {
    std::atomic<int> calls{0};
    // Calls are numbered from 1, so the default 0 matches none of them, here and in killAt, and
    // the operations are just counted.
    int failAt = 0;
    int failError = EIO;
    int killAt = 0;
    InstallFileOps ops;

    // The lambdas hold this object's address through gate, so it must stay where it is and outlive
    // any copy of ops handed to an install.
    CountingOps() {
        // The lambdas keep a reference to what real() returns, so that object has to live as long
        // as they do.
        const InstallFileOps& real = InstallFileOps::real();
        auto gate = [this]() -> int {
            int n = ++calls;
            // SIGKILL cannot be caught, so no destructor and no rollback in the install gets to
            // run.
            if (n == killAt) ::raise(SIGKILL);
            // A non-zero result makes the operation return before the real one is called, so an
            // injected failure does no work on disk.
            return n == failAt ? failError : 0;
        };
        ops.rename = [gate, &real](const std::string& a, const std::string& b) {
            int error = gate();
            return error ? error : real.rename(a, b);
        };
        ops.copyTree = [gate, &real](const std::string& a, const std::string& b) {
            int error = gate();
            return error ? error : real.copyTree(a, b);
        };
        ops.removeTree = [gate, &real](const std::string& p) {
            int error = gate();
            return error ? error : real.removeTree(p);
        };
        ops.writeFile = [gate, &real](const std::string& p, const std::string& c) {
            int error = gate();
            return error ? error : real.writeFile(p, c);
        };
    }
};

class PackInstallTest : public test::PackRoots {
protected:
    std::string zipFile(const std::vector<ZipEntry>& entries) const { return putZip("pack.zip", test::buildZip(entries)); }
    // Archives are written outside the app data folder, so they never appear in state(). Writing
    // the same name again replaces the earlier archive.
    std::string putZip(const std::string& name, const std::string& bytes) const { return archives_.write(name, bytes); }

    PackState state() const {
        PackState s;
        const std::string root = externalRootPath();
        // With an error code a missing externalRoot gives an empty tree instead of an exception.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::string rel = it->path().lexically_relative(root).string();
            // The test is on the relative path, so it matches only names directly under
            // externalRoot; a nested "aishell3/.x" would still be recorded.
            if (rel.starts_with(".")) {
                // Without this the walk would go on into a hidden folder such as .staging-…, only
                // to skip its contents one by one.
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            s.tree[rel] = it->is_directory() ? "<dir>" : files::read(it->path()).value_or("<unreadable>");
        }
        s.record = KivAssets::readInstalled();
        return s;
    }

    // Names of the temporary folders that state() hides. Other hidden entries, such as
    // .resume-llm.part, are not counted.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = fs::directory_iterator(externalRootPath(), ec); !ec && it != fs::directory_iterator(); ++it) {
            std::string name = it->path().filename().string();
            if (name.starts_with(".staging-") || name.starts_with(".backup-")) out.push_back(name);
        }
        return out;
    }

    // The voice pack before and after installing voiceUpdate(): fanchen is not in the archive,
    // zipvoice had no older copy.
    void putOldVoice() {
        putExternal("aishell3/vits-aishell3.int8.onnx", "old-a");
        // The update has no such file. It must be gone afterwards, which shows that a folder is
        // replaced as a whole and not merged with the old one.
        putExternal("aishell3/only-in-old.txt", "old");
        putExternal("matcha/model-steps-3.onnx", "old-m");
        putExternal("fanchen/vits-zh-hf-fanchen-C.onnx", "old-f");
        // The llm member belongs to a pack that the voice installs do not touch; it has to come
        // through each of them unchanged.
        KivAssets::saveInstalled({{"voice", {{"version", "1.0"}}}, {"llm", {{"version", "9"}}}});
    }
    // The pack folders sit below a wrapping folder "voice-1.2", which must not appear in the
    // installed tree. The deflate flag picks compressed or stored entries with the same contents.
    std::string voiceUpdate(bool deflate = false) const {
        return zipFile({
            ZipEntry::file("voice-1.2/aishell3/vits-aishell3.int8.onnx", "new-a", deflate),
            ZipEntry::file("voice-1.2/aishell3/speakers/list.txt", "s1\ns2\n", deflate),
            ZipEntry::file("voice-1.2/matcha/model-steps-3.onnx", "new-m", deflate),
            ZipEntry::file("voice-1.2/zipvoice/decoder.int8.onnx", "new-z", deflate),
        });
    }
    static std::map<std::string, std::string> oldVoiceTree() {
        return {{"aishell3", "<dir>"},
                {"aishell3/vits-aishell3.int8.onnx", "old-a"},
                {"aishell3/only-in-old.txt", "old"},
                {"matcha", "<dir>"},
                {"matcha/model-steps-3.onnx", "old-m"},
                {"fanchen", "<dir>"},
                {"fanchen/vits-zh-hf-fanchen-C.onnx", "old-f"}};
    }
    // The three folders from the archive with exactly its files, plus fanchen as putOldVoice()
    // wrote it, because the archive does not bring that folder.
    static std::map<std::string, std::string> newVoiceTree() {
        return {{"aishell3", "<dir>"},
                {"aishell3/vits-aishell3.int8.onnx", "new-a"},
                {"aishell3/speakers", "<dir>"},
                {"aishell3/speakers/list.txt", "s1\ns2\n"},
                {"matcha", "<dir>"},
                {"matcha/model-steps-3.onnx", "new-m"},
                {"fanchen", "<dir>"},
                {"fanchen/vits-zh-hf-fanchen-C.onnx", "old-f"},
                {"zipvoice", "<dir>"},
                {"zipvoice/decoder.int8.onnx", "new-z"}};
    }
    // Whether s is the voice pack as it was, or as the cloud install of 1.2 leaves it.
    static bool isOld(const PackState& s) {
        return s.tree == oldVoiceTree() && s.record == json{{"voice", {{"version", "1.0"}}}, {"llm", {{"version", "9"}}}};
    }
    // Only the versions are compared, since the voice member also gets fields such as the install
    // time, which differ from run to run.
    static bool isNew(const PackState& s) {
        return s.tree == newVoiceTree() && s.record["voice"]["version"] == "1.2" && s.record["llm"]["version"] == "9";
    }

    test::TempDir archives_;
};

TEST_F(PackInstallTest, InstallsTheFoldersOfTheArchiveAndDropsTheOlderCopies) {
    for (bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        // The second round must start from the old pack again, not from the result of the first.
        fs::remove_all(externalRootPath());
        putOldVoice();
        auto result = KivAssets::install(voiceUpdate(deflate), "voice", "1.2", "");
        ASSERT_FALSE(result.error) << result.error->description();
        // Lists only the folders that were installed, so fanchen is absent although it is still on
        // disk.
        EXPECT_THAT(result.dirs, ElementsAre("aishell3", "matcha", "zipvoice"));
        EXPECT_TRUE(isNew(state())) << ::testing::PrintToString(state());
        EXPECT_THAT(leftovers(), IsEmpty());
        json member = KivAssets::readInstalled()["voice"];
        EXPECT_EQ(member["sha256"], "");
        EXPECT_EQ(member["dirs"], json({"aishell3", "matcha", "zipvoice"}));
        // The recorded size has to agree with what externalSize() measures once the new folders
        // are in place.
        EXPECT_EQ(member["size"], KivAssets::externalSize(*KivAssets::pack("voice")));
        EXPECT_TRUE(member["at"].is_number_float());
    }
}

TEST_F(PackInstallTest, FindsPackFoldersUpToTwoLevelsDown) {
    struct Case {
        const char* what;
        std::string packId;
        // The order here need not be the order of the result: "v/matcha/m" comes first in its
        // archive, yet aishell3 is reported first.
        std::vector<std::string> names;  // files of the archive
        std::vector<std::string> dirs;   // installed, or empty for noPayload
    } cases[] = {
        {"at the top", "llm", {"llm/bin/llama-server"}, {"llm"}},
        {"below two folders", "llm", {"a/b/llm/bin/llama-server"}, {"llm"}},
        {"below three folders", "llm", {"a/b/c/llm/bin/llama-server"}, {}},
        {"two of four in one folder", "voice", {"v/matcha/m", "v/aishell3/a"}, {"aishell3", "matcha"}},
        {"only inside __MACOSX", "voice", {"__MACOSX/aishell3/a", "other/readme"}, {}},
        {"__MACOSX skipped, the real one found", "voice", {"__MACOSX_x/aishell3/bad", "real/aishell3/a"}, {"aishell3"}},
        {"a link named like the pack", "llm", {"real/bin/llama-server"}, {}},
        {"a pack id outside the table", "Voice", {"aishell3/a"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without an external root, so a folder installed by the previous case
        // cannot satisfy this one.
        fs::remove_all(externalRootPath());
        std::vector<ZipEntry> entries;
        for (const auto& name : c.names) entries.push_back(ZipEntry::file(name, "data"));
        // The link is added by comparing the text of the case, so rewording that text would
        // silently drop the link. The name "llm" then exists in the archive only as a link, which
        // does not count as the pack's folder.
        if (std::string(c.what) == "a link named like the pack") entries.push_back(ZipEntry::link("llm", "real"));
        auto result = KivAssets::install(zipFile(entries), c.packId, "", "");
        if (c.dirs.empty()) {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->description(), "压缩包里没找到这个扩展包的目录（结构不对）");
        } else {
            ASSERT_FALSE(result.error) << result.error->description();
            EXPECT_EQ(result.dirs, c.dirs);
        }
        // This holds for the failing cases too: an archive without the pack's folder must not
        // leave its unpacked files behind.
        EXPECT_THAT(leftovers(), IsEmpty());
    }
    EXPECT_FALSE(fs::exists(externalRootPath() + "/fanchen"));
}

TEST_F(PackInstallTest, UnknownPackTouchesNothing) {
    auto result = KivAssets::install(zipFile({ZipEntry::file("llm/x", "1")}), "nope", "1", "");
    EXPECT_EQ(result.error, InstallError::noPayload());
    // SetUp() does not create externalRoot, so its absence shows that an unknown id is turned down
    // before any folder is made.
    EXPECT_FALSE(fs::exists(externalRootPath()));
}

TEST_F(PackInstallTest, ChecksumIsComparedWithoutCaseAndExplainedOnMismatch) {
    const std::string zip = zipFile({ZipEntry::file("llm/bin/llama-server", "server")});
    const std::string digest = *sha256OfFile(zip);
    std::string upper = digest;
    // The cast is needed because toupper() is undefined for negative values, which a plain char
    // may hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    auto ok = KivAssets::install(zip, "llm", "", upper);
    ASSERT_FALSE(ok.error) << ok.error->description();
    // The record keeps the digest as sha256OfFile() writes it, not the upper-case text that was
    // passed in.
    EXPECT_EQ(KivAssets::readInstalled()["llm"]["sha256"], digest);
    EXPECT_EQ(KivAssets::readInstalled()["llm"]["version"], "");

    const PackState before = state();
    // Replaces the first 16 characters and keeps the rest, so the length stays right. The message
    // shows 12 characters of each digest, here "ABCDEF012345", in the case the caller used.
    const std::string wrong = "ABCDEF0123456789" + digest.substr(16);
    struct Case {
        std::string path;
        std::string expected;
        std::string text;
    } cases[] = {
        {zip, wrong, "文件校验不通过（SHA256 不匹配）：期望 ABCDEF012345…，实际 " + digest.substr(0, 12) + "…"},
        {zip, "短", "文件校验不通过（SHA256 不匹配）：期望 短…，实际 " + digest.substr(0, 12) + "…"},
        {archives_.file("missing.zip"), digest, "文件校验不通过（SHA256 不匹配）：读不到下载的文件"},
    };
    // An expected text shorter than 12 characters is shown whole. For the missing file the digest
    // is correct, so its message can only come from the failed read.
    for (const Case& c : cases) {
        auto result = KivAssets::install(c.path, "llm", "2", c.expected);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->description(), c.text);
        // The llm pack installed above has to survive each refusal, with its record.
        EXPECT_EQ(state(), before);
    }
    EXPECT_TRUE(fs::exists(zip)) << "the archive is the caller's to delete";
}

TEST_F(PackInstallTest, AZipFromDiskRemovesTheRecordMember) {
    putOldVoice();
    ASSERT_FALSE(KivAssets::install(voiceUpdate(), "voice", "", "").error);
    // The voice member written by putOldVoice() is erased rather than left at version 1.0, which
    // would no longer describe the files. The llm member stays.
    EXPECT_EQ(KivAssets::readInstalled(), (json{{"llm", {{"version", "9"}}}}));
}

TEST_F(PackInstallTest, HostileArchivesLeaveTheInstalledPackAlone) {
    putOldVoice();
    const PackState before = state();
    // The entry really holds 4096 zero bytes, but its declared size is 10 << 30 = 10737418240. The
    // ull suffix keeps that shift from overflowing an int.
    ZipEntry bomb = ZipEntry::file("aishell3/big.onnx", std::string(4096, '\0'), true);
    bomb.declaredSize = 10ull << 30;
    // A well-formed archive with two voice folders; cut to half its length it serves as the
    // incomplete download.
    const std::string honest = test::buildZip({ZipEntry::file("aishell3/a", "a"), ZipEntry::file("matcha/m", "m")});
    // In the zip-slip case a harmless entry comes first, so an install that unpacks entry by entry
    // has already written something when it meets the bad name and has to clean that up.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"zip-slip", test::buildZip({ZipEntry::file("aishell3/ok", "1"), ZipEntry::file("../../escaped", "x")})},
        {"absolute name", test::buildZip({ZipEntry::file(appDataPath() + "/escaped", "x")})},
        {"link, then a file through it",
         test::buildZip({ZipEntry::link("aishell3", ".."), ZipEntry::file("aishell3/escaped", "x")})},
        {"link out of the pack folder", test::buildZip({ZipEntry::file("w/shared/x", "1"), ZipEntry::link("w/aishell3/l", "../shared/x")})},
        {"hard link", test::buildTarWithHardLink("aishell3/a", "aishell3/b")},
        {"10 GB declared", test::buildZip({bomb})},
        {"truncated", honest.substr(0, honest.size() / 2)},
        {"not a zip", "<html>502 Bad Gateway</html>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = KivAssets::install(putZip("hostile.zip", c.bytes), "voice", "2", "");
        ASSERT_TRUE(result.error);
        // Every case ends in the same message, so the user sees one text whether the archive is
        // damaged or has entries that are not allowed.
        EXPECT_EQ(result.error->description(), "压缩包解不开，可能没下载完整或不是 zip");
        EXPECT_EQ(state(), before);
        EXPECT_THAT(leftovers(), IsEmpty());
        // Unpacked straight into a .staging- folder, "../../escaped" would land here, two levels
        // up.
        EXPECT_FALSE(fs::exists(appDataPath() + "/escaped"));
        // The link "aishell3" to ".." would lead from a staging folder to externalRoot, so a file
        // written through it would end up here.
        EXPECT_FALSE(fs::exists(externalRootPath() + "/escaped"));
    }
}

// The new folder cannot be renamed into place (another file system): it is copied instead.
TEST_F(PackInstallTest, FallsBackToCopyingWhenTheMoveFails) {
    putOldVoice();
    InstallFileOps ops = InstallFileOps::real();
    ops.rename = [](const std::string& from, const std::string& to) {
        // Only moves out of a staging folder fail, with the error rename() gives across file
        // systems. Moves of the old folders still work, so the copy is tried at the point where
        // the old one is already out of the way.
        return from.find("/.staging-") != std::string::npos ? EXDEV : InstallFileOps::real().rename(from, to);
    };
    auto result = KivAssets::install(voiceUpdate(), "voice", "1.2", "", ops);
    ASSERT_FALSE(result.error) << result.error->description();
    // isNew() also demands that only-in-old.txt is gone, so a copy merged into the old folder
    // would fail here.
    EXPECT_TRUE(isNew(state()));
    EXPECT_THAT(leftovers(), IsEmpty());
}

// Make each file operation of an install fail in turn: every failure before the install is
// complete leaves the old pack and the old record; the operations after it only tidy up.
TEST_F(PackInstallTest, AFailureAtAnyOperationLeavesTheOldPackOrTheNewOne) {
    CountingOps counter;  // a clean run counts the operations
    putOldVoice();
    ASSERT_FALSE(KivAssets::install(voiceUpdate(), "voice", "1.2", "", counter.ops).error);
    // Each later round uses the same archive and the same starting tree, so operation n is the
    // same step in all of them.
    const int total = counter.calls;
    ASSERT_GT(total, 6);
    bool sawRollback = false, sawLateFailure = false;
    for (int n = 1; n <= total; ++n) {
        SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(total) + " fails");
        fs::remove_all(externalRootPath());
        putOldVoice();
        CountingOps failing;
        // Only call n fails. Later calls, including those that roll back, reach the real
        // operations.
        failing.failAt = n;
        failing.failError = ENOSPC;
        auto result = KivAssets::install(voiceUpdate(), "voice", "1.2", "", failing.ops);
        const PackState after = state();
        if (result.error) {
            sawRollback = true;
            // The kind is Move whichever operation failed, so callers see one kind of error for
            // all of them.
            EXPECT_EQ(result.error->kind(), InstallError::Kind::Move);
            EXPECT_TRUE(isOld(after)) << ::testing::PrintToString(after);
        } else {
            // The install reports success although an operation failed, which is right only when
            // the new pack is fully in place.
            sawLateFailure = true;
            EXPECT_TRUE(isNew(after)) << ::testing::PrintToString(after);
        }
        // The sweep may delete what a failed cleanup left, but it must not change the outcome:
        // state() has to be the same before and after.
        KivAssets::sweepTemp();
        EXPECT_THAT(leftovers(), IsEmpty());
        EXPECT_EQ(state(), after);
    }
    // Both outcomes have to occur, or one of the two branches above would have checked nothing.
    EXPECT_TRUE(sawRollback);
    EXPECT_TRUE(sawLateFailure);
}

// Kill the installing process before each file operation in turn: the next launch's sweep puts
// the old pack back or keeps the new one, and leaves no temporary folder.
TEST_F(PackInstallTest, AProcessKilledAtAnyOperationIsUndoneOrCompletedByTheSweep) {
    CountingOps counter;
    putOldVoice();
    ASSERT_FALSE(KivAssets::install(voiceUpdate(), "voice", "1.2", "", counter.ops).error);
    const int total = counter.calls;
    int undone = 0, completed = 0;
    // The extra round, total + 1, never reaches its kill number, so it covers a child that
    // finishes and exits normally.
    for (int n = 1; n <= total + 1; ++n) {
        SCOPED_TRACE("killed before operation " + std::to_string(n) + " of " + std::to_string(total));
        fs::remove_all(externalRootPath());
        putOldVoice();
        const std::string zip = voiceUpdate();
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit(), which skips destructors and exit handlers. Otherwise
        // it would clean up the temporary folders that the parent still needs and go on running
        // tests.
        if (child == 0) {
            CountingOps killing;
            killing.killAt = n;
            ::_exit(KivAssets::install(zip, "voice", "1.2", "", killing.ops).error ? 1 : 0);
        }
        int status = 0;
        // The child must have ended before the sweep, which would otherwise work on folders still
        // in use.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child dies by SIGKILL in exactly the first total rounds, which also confirms that it
        // makes as many calls as the counting run.
        EXPECT_EQ(n <= total, WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        KivAssets::sweepTemp();
        const PackState after = state();
        EXPECT_TRUE(isOld(after) || isNew(after)) << ::testing::PrintToString(after);
        (isOld(after) ? undone : completed)++;
        EXPECT_THAT(leftovers(), IsEmpty());
    }
    // Early kills must lead back to the old pack and late ones to the new, so neither count may
    // stay at zero.
    EXPECT_GT(undone, 0);
    EXPECT_GT(completed, 0);
}

// A second install of the pack waits while the first is half way through its folder moves, then
// replaces all of it: the result is never a mix of both archives.
TEST_F(PackInstallTest, ASecondInstallWaitsForTheFirst) {
    auto archive = [this](const std::string& tag) {
        std::vector<ZipEntry> entries;
        // Both archives bring all four folders, so nothing of the first may remain once the second
        // is installed.
        for (const char* dir : {"aishell3", "matcha", "fanchen", "zipvoice"})
            entries.push_back(ZipEntry::file(std::string(dir) + "/f", tag));
        return putZip(tag + ".zip", test::buildZip(entries));
    };
    const std::string a = archive("A"), b = archive("B");
    std::promise<void> paused, resume;
    auto resumed = resume.get_future().share();
    InstallFileOps pausing = InstallFileOps::real();
    // A plain int is enough, because only the first install uses these operations.
    int renames = 0;
    pausing.rename = [&](const std::string& from, const std::string& to) {
        if (++renames == 2) {
            paused.set_value();
            // The limit lets the test end with a failure instead of hanging if resume is never
            // set.
            resumed.wait_for(std::chrono::seconds(10));
        }
        return InstallFileOps::real().rename(from, to);
    };
    std::thread first([&] { EXPECT_FALSE(KivAssets::install(a, "voice", "", "", pausing).error); });
    // The second thread starts only once the first install is stopped inside its second rename, so
    // their order is fixed.
    paused.get_future().wait();
    std::thread second([&] { EXPECT_FALSE(KivAssets::install(b, "voice", "", "").error); });
    // Gives the second install time to create a staging folder of its own, in case it does not
    // wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int stagings = 0;
    for (const auto& name : leftovers()) stagings += name.starts_with(".staging-");
    EXPECT_EQ(stagings, 1) << "the second install started before the first ended";
    // Has to come before the joins, or first would sit out its ten-second limit.
    resume.set_value();
    first.join();
    second.join();
    // A set reduces the four files to their distinct contents; a mix of both installs would give
    // {"A", "B"}.
    std::set<std::string> contents;
    for (const auto& [path, content] : state().tree)
        if (content != "<dir>") contents.insert(content);
    EXPECT_EQ(contents, std::set<std::string>{"B"});
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(PackInstallTest, RemoveDeletesOnlyExternalFoldersAndTheirRecord) {
    putOldVoice();
    // Here llm exists only in the bundle, which remove() leaves alone, so the pack still counts as
    // installed afterwards.
    putBundled("llm/bin/llama-server");
    EXPECT_THAT(KivAssets::remove("llm"), IsEmpty());
    EXPECT_EQ(KivAssets::readInstalled()["llm"]["version"], "9") << "nothing removed, record unchanged";
    EXPECT_TRUE(KivAssets::isInstalled(*KivAssets::pack("llm")));

    // Names the folders that were really deleted; zipvoice is missing because putOldVoice() does
    // not create it.
    EXPECT_THAT(KivAssets::remove("voice"), ElementsAre("aishell3", "matcha", "fanchen"));
    EXPECT_EQ(KivAssets::readInstalled(), (json{{"llm", {{"version", "9"}}}}));
    EXPECT_THAT(state().tree, IsEmpty());
    EXPECT_THAT(leftovers(), IsEmpty());
    EXPECT_THAT(KivAssets::remove("nope"), IsEmpty());
}

TEST_F(PackInstallTest, SweepDeletesTemporaryFoldersButNotResumeFiles) {
    putOldVoice();
    putExternal(".staging-voice-0A1B2C3D/aishell3/x", "half");
    // This backup is deleted, not put back: isOld() below allows no llm folder in the tree.
    putExternal(".backup-llm-DEADBEEF/llm/bin/llama-server", "done install's old copy");
    putExternal(".resume-llm.part", "partial");
    KivAssets::sweepTemp();
    EXPECT_THAT(leftovers(), IsEmpty());
    // A partial download has to outlive the sweep so that it can be continued.
    EXPECT_TRUE(fs::exists(externalRootPath() + "/.resume-llm.part"));
    EXPECT_TRUE(isOld(state()));
}

}  // namespace
}  // namespace kiv
