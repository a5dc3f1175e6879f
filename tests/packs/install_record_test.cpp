/*
 * Exercises the JSON record of installed packs, .installed.json in the external root. Tests plant
 * it as raw text or save it through KivAssets, then read it back or compare the file itself.
 * Reading turns unusable content into an empty object, a failed save leaves the old record
 * readable, and reconciling drops known packs whose files are gone. Every test starts from the
 * fresh roots of PackRoots and must create the pack files it relies on.
 */
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "common/files.h"
#include "packs/kiv_assets.h"
#include "packs/pack_roots.h"
#include "support/scratch_file_system.h"

namespace kiv {
namespace {

using nlohmann::json;

// Tells a replaced file from an untouched one, which equal text cannot do. If stat fails, the
// zeroed struct makes this return 0 and the test is marked failed.
ino_t inode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ino;
}

class InstallRecordTest : public test::PackRoots {
protected:
    std::string recordFile() const { return externalRootPath() + "/.installed.json"; }
    // Goes round saveInstalled, so that malformed text can be planted.
    void writeRecord(const std::string& text) const { putExternal(".installed.json", text); }
};

TEST_F(InstallRecordTest, UnusableContentReadsAsEmpty) {
    EXPECT_EQ(KivAssets::readInstalled(), json::object());  // missing
    // Some of these are valid JSON of the wrong type, such as [1,2] and 42. They must also read as
    // an empty object, so that callers can look up members without checking the type.
    for (const char* text : {"", "not json", "[1,2]", "\"llm\"", "42", "null", "{\"llm\": ", "\xff\xfe{}"}) {
        writeRecord(text);
        EXPECT_EQ(KivAssets::readInstalled(), json::object()) << text;
    }
    // create_directories cannot replace a regular file, so the last text written has to go first.
    std::filesystem::remove(recordFile());
    std::filesystem::create_directories(recordFile());  // a folder in its place
    EXPECT_EQ(KivAssets::readInstalled(), json::object());
}

TEST_F(InstallRecordTest, InstalledRecordReturnsOnlyObjectMembers) {
    writeRecord(R"({"llm":{"version":"1.2","at":1700000000.5},"voice":"1.0","x":[1],"y":null})");
    auto llm = KivAssets::installedRecord("llm");
    ASSERT_TRUE(llm);
    EXPECT_EQ((*llm)["version"], "1.2");
    // The first three exist but hold a string, an array and null. LLM differs from the stored key
    // only in case and must not match.
    for (const char* id : {"voice", "x", "y", "absent", "LLM"}) EXPECT_FALSE(KivAssets::installedRecord(id)) << id;
}

TEST_F(InstallRecordTest, SaveCreatesTheRootAndWritesCompactJson) {
    ASSERT_FALSE(std::filesystem::exists(externalRootPath()));
    json record = {{"llm", {{"version", "2"}, {"dirs", {"llm"}}, {"size", 10}, {"at", 1.5}}}};
    KivAssets::saveInstalled(record);
    auto text = files::read(recordFile());
    ASSERT_TRUE(text);
    // dump() without an indent puts everything on one line without spaces, so the file must match
    // it byte for byte.
    EXPECT_EQ(*text, record.dump());
    EXPECT_EQ(KivAssets::readInstalled(), record);
    // Only the record itself is left behind: no temporary files.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(externalRootPath())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(InstallRecordTest, SaveSurvivesTextThatIsNotUtf8) {
    // nlohmann's dump() throws on invalid UTF-8 by default, and \xff is never valid. The save has
    // to handle that; the test leaves open what text replaces the byte.
    KivAssets::saveInstalled({{"llm", {{"version", "bad\xff"}}}});
    auto llm = KivAssets::installedRecord("llm");
    ASSERT_TRUE(llm);
    EXPECT_TRUE((*llm)["version"].is_string());
}

TEST_F(InstallRecordTest, SaveOverwritesAMalformedRecord) {
    writeRecord("{broken");
    KivAssets::saveInstalled({{"voice", {{"version", "1"}}}});
    EXPECT_EQ(KivAssets::readInstalled(), (json{{"voice", {{"version", "1"}}}}));
}

TEST_F(InstallRecordTest, SaveFailureIsLogged) {
    // A file where the root folder should be: neither the folder nor the record can be made.
    test::TempDir blocked;
    blocked.write("assets", "in the way");
    paths::overrideAppDataDir(blocked.path());
    test::LogCapture log;
    EXPECT_FALSE(KivAssets::saveInstalled({{"llm", json::object()}}));
    // The same obstacle must not make reading fail either: it gives the usual empty object.
    EXPECT_EQ(KivAssets::readInstalled(), json::object());
    EXPECT_TRUE(log.contains("[KivApp] install record not saved to " + blocked.path() +
                             "/assets/.installed.json: Not a directory"));
}

TEST_F(InstallRecordTest, SaveOnAFullDiskKeepsTheOldRecord) {
    test::ScratchFileSystem disk(externalRootPath(), 16 * 1024);
    // Where the scratch file system cannot be mounted, the test is skipped, not failed.
    if (!disk.mounted()) GTEST_SKIP() << disk.failure();
    const json old = {{"voice", {{"version", "1"}}}};
    KivAssets::saveInstalled(old);
    test::LogCapture log;
    // 64 KiB of notes cannot fit on a 16 KiB disk, so the write runs out of space. The old record
    // survives only if the new text is never written over it in place.
    EXPECT_FALSE(KivAssets::saveInstalled({{"voice", {{"version", "2"}, {"notes", std::string(64 * 1024, 'n')}}}}));
    EXPECT_TRUE(log.contains("[KivApp] install record not saved to " + recordFile() + ": No space left on device"));
    EXPECT_EQ(KivAssets::readInstalled(), old);
}

TEST_F(InstallRecordTest, ReconcileDropsMembersOfPacksNoLongerInstalled) {
    putExternal("llm/bin/llama-server");
    // Three cases: llm has its marker on disk, voice is a known pack with no files, and other is
    // not in the pack table.
    json record = {{"llm", {{"version", "1"}}}, {"voice", {{"version", "2"}}}, {"other", {{"version", "3"}}}};
    KivAssets::saveInstalled(record);
    KivAssets::reconcileInstalled();
    // Only voice goes. An id that the table does not know is kept, since its absence from disk
    // cannot be judged.
    EXPECT_EQ(KivAssets::readInstalled(), (json{{"llm", {{"version", "1"}}}, {"other", {{"version", "3"}}}}));

    std::filesystem::remove_all(externalRootPath() + "/llm");
    KivAssets::reconcileInstalled();
    EXPECT_EQ(KivAssets::readInstalled(), (json{{"other", {{"version", "3"}}}}));
}

TEST_F(InstallRecordTest, ReconcileLeavesTheFileAloneWhenNothingChanges) {
    // This reads as empty, so there is nothing to drop, and the file must not be rewritten as {}.
    writeRecord("not json");
    KivAssets::reconcileInstalled();
    EXPECT_EQ(*files::read(recordFile()), "not json");

    const std::string text = R"({"other":{"version":"3"}})";
    writeRecord(text);
    // An atomic rewrite would put a new file (a new inode) in place.
    ino_t before = inode(recordFile());
    KivAssets::reconcileInstalled();
    EXPECT_EQ(*files::read(recordFile()), text);
    EXPECT_EQ(inode(recordFile()), before);
}

TEST_F(InstallRecordTest, ConcurrentUpdatesKeepEveryChange) {
    constexpr int kWriters = 8;
    std::vector<std::thread> writers;
    writers.reserve(kWriters);
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back([i] {
            // Each thread adds its own key, pack0 to pack7. If reading, changing and saving were
            // not one locked step, two threads could start from the same record and the later save
            // would lose the other's key, leaving fewer than eight.
            KivAssets::updateInstalled([i](json& record) { record["pack" + std::to_string(i)] = {{"version", "1"}}; });
        });
    for (auto& t : writers) t.join();
    json record = KivAssets::readInstalled();
    EXPECT_EQ(record.size(), static_cast<size_t>(kWriters));
}

}  // namespace
}  // namespace kiv
