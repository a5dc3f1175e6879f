// Files, settings, paths and the typed JSON getters.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <latch>
#include <thread>

#include "common/files.h"
#include "common/json.h"
#include "common/paths.h"
#include "common/settings.h"
#include "support/scratch_file_system.h"
#include "support/test_support.h"

using kiv::test::ScratchFileSystem;
using kiv::test::TempDir;
using nlohmann::json;

// Lists one level, in the iterator's unspecified order. The tests here compare with a single name,
// so order does not matter; a longer list would need sorting.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    return names;
}

TEST(Files, WriteAtomicReplacesAndLeavesNoTemporaryFiles) {
    TempDir dir;
    std::string target = dir.file("sub/state.txt");
    ASSERT_TRUE(kiv::files::writeAtomic(target, "one"));
    // The length is given because construction from a plain C string would stop at the zero byte:
    // 3 for "two", 1 for the zero and 5 for "three" make 9.
    ASSERT_TRUE(kiv::files::writeAtomic(target, std::string("two\0three", 9)));
    EXPECT_EQ(kiv::files::read(target), std::string("two\0three", 9));
    // A temporary file left beside the target would appear as a second entry.
    EXPECT_EQ(entries(dir.file("sub")), std::vector<std::string>{"state.txt"});
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Files, WriteAtomicGivesTheRequestedMode) {
    TempDir dir;
    struct Case {
        mode_t mode;
        const char* name;
    } cases[] = {{0644, "default"}, {0600, "private"}, {0640, "group"}};
    for (const auto& c : cases) {
        std::string target = dir.file(c.name);
        // The 0644 row uses the short call, so it is the default mode argument that gets tested;
        // the other rows pass their mode.
        ASSERT_TRUE(c.mode == 0644 ? kiv::files::writeAtomic(target, "x") : kiv::files::writeAtomic(target, "x", nullptr, c.mode));
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.mode) << c.name;
    }
    // Replacing a file that others could read leaves a private one.
    ASSERT_TRUE(kiv::files::writeAtomic(dir.file("default"), "y", nullptr, 0600));
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("default").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Files, ReadOfMissingFileOrFolderIsEmpty) {
    TempDir dir;
    EXPECT_FALSE(kiv::files::read(dir.file("missing")).has_value());
    EXPECT_FALSE(kiv::files::read(dir.path()).has_value());
}

TEST(Files, FailedWriteAtomicKeepsTheOldFileAndNamesTheCause) {
    struct Case {
        const char* name;
        size_t newSize;
        bool readOnly;
        std::errc expected;
    } cases[] = {
        {"full disk", 64 * 1024, false, std::errc::no_space_on_device},
        {"read-only folder", 16, true, std::errc::read_only_file_system},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The scratch disk is given 16 KiB: the old content fits, the 64 KiB replacement does not.
        // Where no such disk can be mounted, the test is skipped with the reason.
        ScratchFileSystem disk(dir.file("disk"), 16 * 1024);
        if (!disk.mounted()) {
            GTEST_SKIP() << disk.failure();
        }
        const std::string target = dir.file("disk/state.json");
        ASSERT_TRUE(kiv::files::writeAtomic(target, "old content"));
        // The switch to read-only comes after the first write, because the old file has to exist
        // before its survival can be checked.
        if (c.readOnly) {
            ASSERT_TRUE(disk.makeReadOnly());
        }
        std::error_code error;
        EXPECT_FALSE(kiv::files::writeAtomic(target, std::string(c.newSize, 'n'), &error)) << c.name;
        EXPECT_EQ(error, c.expected) << c.name << ": " << error.message();
        // Reading the old content back shows that the failed write never touched the target
        // itself. The listing after it shows that a partly written temporary file was removed too.
        EXPECT_EQ(kiv::files::read(target), "old content") << c.name;
        EXPECT_EQ(entries(dir.file("disk")), std::vector<std::string>{"state.json"}) << c.name << ": leftovers";
    }
}

TEST(Files, WriteAtomicFailsIntoAnUnwritablePlace) {
    TempDir dir;
    dir.write("file", "x");
    std::error_code error;
    // "file" is a regular file, so using it as a folder fails with ENOTDIR. Unlike a permission
    // check, this also fails for root.
    EXPECT_FALSE(kiv::files::writeAtomic(dir.file("file/below"), "y", &error));
    EXPECT_EQ(error, std::errc::not_a_directory) << error.message();
}

TEST(Settings, PersistsStringValuesAcrossInstances) {
    TempDir dir;
    std::string file = dir.file("cfg/settings.json");
    {
        kiv::Settings s(file);
        s.set("assetURL.voice", "https://example.invalid/v.zip");
        s.set("kivDownloadDir", "/tmp/下载");
        s.remove("kivDownloadDir");
    }
    // The first instance is gone, so these values can come only from the file. The missing key
    // shows that a removal is saved as well as a set.
    kiv::Settings again(file);
    EXPECT_EQ(again.get("assetURL.voice"), "https://example.invalid/v.zip");
    EXPECT_FALSE(again.get("kivDownloadDir").has_value());
}

TEST(Settings, AFailedWriteIsLoggedAndTheFileKeepsItsLastContent) {
    TempDir dir;
    ScratchFileSystem disk(dir.file("cfg"), 16 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.failure();
    const std::string file = dir.file("cfg/settings.json");
    kiv::Settings settings(file);
    settings.set("kivDownloadDir", "/saved");
    // The first value is saved while the disk is writable, so the file has an earlier state to
    // fall back on when the next save fails.
    ASSERT_TRUE(disk.makeReadOnly());
    kiv::test::LogCapture log;
    settings.set("kivDownloadDir", "/unsaved");
    EXPECT_TRUE(log.contains("[KivApp] settings not saved to " + file + ": Read-only file system"));
    EXPECT_EQ(settings.get("kivDownloadDir"), "/unsaved") << "the running app keeps the value";
    // A new instance knows only the file and gives "/saved", while the running one still gives
    // "/unsaved".
    EXPECT_EQ(kiv::Settings(file).get("kivDownloadDir"), "/saved");
}

TEST(Settings, BadFilesStartEmptyAndKeepOnlyStrings) {
    TempDir dir;
    struct Case {
        const char* content;
        bool hasKey;
    } cases[] = {
        {"not json", false},
        {"[1,2]", false},
        {R"({"k": 5})", false},
        {R"({"k": "v", "n": null})", true},
    };
    for (const auto& c : cases) {
        std::string file = dir.write("s.json", c.content);
        kiv::Settings s(file);
        // Valid JSON is not enough. An array holds no settings, the number 5 under "k" is dropped,
        // and in the last row the null "n" is dropped while its neighbour "k" is kept.
        EXPECT_EQ(s.get("k").has_value(), c.hasKey) << c.content;
        EXPECT_FALSE(s.get("n").has_value()) << c.content;
    }
}

TEST(Paths, JoinPutsExactlyOneSlash) {
    struct Case {
        const char *a, *b, *expected;
    } cases[] = {
        {"/root", "www", "/root/www"},       {"/root/", "/index.html", "/root/index.html"},
        {"/root", "//x", "/root/x"},         {"/", "a", "/a"},
        {"/imp", "My Book.epub", "/imp/My Book.epub"},
    };
    // Slashes are dropped on both sides of the seam, however many there are: "/root" and "//x"
    // give "/root/x". A root of "/" keeps its own slash, so "a" becomes "/a" and not "//a".
    for (const auto& c : cases) EXPECT_EQ(kiv::paths::join(c.a, c.b), c.expected) << c.a << " + " << c.b;
}

TEST(Paths, AppDataFolderIsCreatedInsideTheUserDataFolder) {
    std::string dir = kiv::paths::appDataDir();
    EXPECT_EQ(std::filesystem::path(dir).filename(), "VadIruzoz");
    // XDG_DATA_HOME must be set before the tests start, since a std::string cannot be built from
    // the null that getenv gives for an unset variable.
    EXPECT_EQ(dir, std::string(getenv("XDG_DATA_HOME")) + "/VadIruzoz");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    TempDir other;
    kiv::paths::overrideAppDataDir(other.file("elsewhere"));
    EXPECT_TRUE(std::filesystem::is_directory(kiv::paths::appDataDir()));
    // The override is process-wide, so it is taken back here; otherwise later tests would be sent
    // into this test's temporary folder.
    kiv::paths::overrideAppDataDir("");
    EXPECT_EQ(kiv::paths::appDataDir(), dir);
}

// Two threads asking first at the same moment, as a worker and the main thread do at launch:
// both get the user's folders, and under ThreadSanitizer neither hand-over is reported.
TEST(Paths, UserFoldersAskedFirstByTwoThreadsAtOnce) {
    // Each thread waits at the latch until the other has arrived, which brings the first calls as
    // close together as possible.
    std::latch start(2);
    auto ask = [&] {
        start.arrive_and_wait();
        return std::vector<std::string>{kiv::paths::appDataDir(), kiv::paths::settingsFile()};
    };
    std::vector<std::string> fromWorker;
    // Each thread fills a vector of its own, and fromWorker is read only after the join, so a race
    // reported here would come from the path functions.
    std::thread worker([&] { fromWorker = ask(); });
    std::vector<std::string> fromMain = ask();
    worker.join();
    const std::vector<std::string> expected{std::string(getenv("XDG_DATA_HOME")) + "/VadIruzoz",
                                            std::string(getenv("XDG_CONFIG_HOME")) + "/VadIruzoz/settings.json"};
    EXPECT_EQ(fromWorker, expected);
    EXPECT_EQ(fromMain, expected);
}

TEST(Json, TypedGettersFallBackOnMissingOrMistypedValues) {
    json args = json::parse(R"({"s":"text","b":true,"i":7,"d":2.9,"neg":-2.9,"big":1e300})");
    EXPECT_EQ(kiv::json::getString(args, "s"), "text");
    EXPECT_EQ(kiv::json::getString(args, "i", "dflt"), "dflt");
    EXPECT_EQ(kiv::json::getString(args, "missing", "dflt"), "dflt");
    EXPECT_EQ(kiv::json::getString(json::array({"s"}), "s", "dflt"), "dflt") << "a non-object holder has no members";
    EXPECT_TRUE(kiv::json::getBool(args, "b", false));
    // The default differs from what a conversion would give: 7 read as a boolean would be true, so
    // false proves the fallback.
    EXPECT_FALSE(kiv::json::getBool(args, "i", false)) << "numbers are not booleans";
    EXPECT_TRUE(kiv::json::getBool(args, "s", true));
    EXPECT_EQ(kiv::json::getInt(args, "i", 60), 7);
    // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2, where rounding down would give
    // -3.
    EXPECT_EQ(kiv::json::getInt(args, "d", 60), 2);
    EXPECT_EQ(kiv::json::getInt(args, "neg", 60), -2);
    EXPECT_EQ(kiv::json::getInt(args, "s", 60), 60);
    // 1e300 does not fit int64_t and a plain cast of it is undefined, so the getter has to clamp
    // to the largest value.
    EXPECT_EQ(kiv::json::getInt(args, "big", 0), std::numeric_limits<int64_t>::max());
}
