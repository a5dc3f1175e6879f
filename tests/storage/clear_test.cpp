/*
 * Exercises clearing storage categories and purging old import copies against real files in a
 * temporary application data folder. A test lays out files, takes a snapshot if it needs one to
 * compare with, and calls clear(), which runs storage::clearWith and pumps the main queue until
 * the result arrives. Categories held by the web engine go through ScriptedSiteDataStore, whose
 * answer and action are set before the call; the others are checked by what is left on disk. The
 * result has the shape of a snapshot with "freed" and "failed" added, so the same helpers read
 * both.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/files.h"
#include "common/main_queue.h"
#include "engine_layout.h"
#include "packs/kiv_assets.h"
#include "storage/storage_clear.h"

namespace kiv {
namespace {

using platform::SiteDataRemoval;
using platform::SiteDataType;
using test::bytesOf;

// The port counted as current. It must stay equal to the one addTwoKernels() writes for its "cur"
// site, otherwise both kernels would count as other sites.
constexpr uint16_t kPort = 49612;
namespace fs = std::filesystem;

// Looks at the path itself without following a link, so a link whose target is gone still exists
// here. An error while looking gives false instead of an exception.
bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Stands in for the engine: records what it is asked, runs an optional action as the engine's
// own deletion would, and answers later on the main thread, or never.
class ScriptedSiteDataStore : public platform::SiteDataStore {
public:
    // Done and Refused both call back, with true and false. Never leaves the caller to its own
    // timeout.
    enum class Answer { Done, Refused, Never };
    Answer answer = Answer::Done;
    std::function<void(const SiteDataRemoval&)> action;
    // Requests in the order they came; tests read them by index to check that order too.
    std::vector<SiteDataRemoval> asked;

    // The action runs before any answer is queued, so the files it removes or adds are already in
    // place when done is called.
    void remove(const SiteDataRemoval& removal, std::function<void(bool)> done) override {
        asked.push_back(removal);
        if (action) action(removal);
        if (answer == Answer::Never) {
            // Keeps the callback alive but uncalled, so the caller sees silence rather than a
            // destroyed callback.
            unanswered_.push_back(std::move(done));
            return;
        }
        bool removed = answer == Answer::Done;
        runOnMain([done = std::move(done), removed] { done(removed); });
    }

private:
    std::vector<std::function<void(bool)>> unanswered_;
};

class Clear : public test::EngineLayout {
protected:
    // Read at the moment clear() is called, so a test can configure it, replace it or set it to
    // null beforehand.
    std::shared_ptr<ScriptedSiteDataStore> store = std::make_shared<ScriptedSiteDataStore>();

    // Runs one clear to its end and returns the result. The 10 second pump is the real limit under
    // the default timeout; a test that expects a timeout has to pass a much shorter one.
    nlohmann::json clear(const std::vector<std::string>& ids, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::optional<nlohmann::json> result;
        int calls = 0;
        storage::clearWith(ids, kPort, {store, timeout}, {}, [&](nlohmann::json r) {
            EXPECT_TRUE(isMainThread());
            result = std::move(r);
            ++calls;
        });
        EXPECT_TRUE(test::pumpUntil([&] { return result.has_value(); }, std::chrono::seconds(10)));
        // Goes on pumping after the first result, so a second callback, say an answer following a
        // timeout, would show up in the count.
        test::pumpFor(std::chrono::milliseconds(50));
        EXPECT_EQ(calls, 1);
        return result.value_or(nlohmann::json::object());
    }
};

TEST_F(Clear, BooksAreNeverCleared) {
    addTwoKernels();
    auto before = KivStorage::snapshot(kPort);
    // One id that exists but is not clearable and one that does not exist: both are passed over
    // without being reported as failed, and neither reaches the engine.
    auto result = clear({"books", "unknown"});
    EXPECT_EQ(result["freed"], 0);
    EXPECT_EQ(result["failed"], nlohmann::json::array());
    EXPECT_EQ(bytesOf(result, "books"), bytesOf(before, "books"));
    EXPECT_EQ(result["total"], before["total"]);
    EXPECT_TRUE(store->asked.empty());
}

TEST_F(Clear, OtherSitesGoAndTheCurrentOriginStays) {
    addTwoKernels();
    // A site known only by its Cache Storage, with another scheme and no port, so removal cannot
    // depend on a matching folder under storage.
    addCacheStorage("CX", "https", "books.example", std::nullopt, 300);
    auto before = KivStorage::snapshot(kPort);
    auto result = clear({"other"});

    for (const char* gone : {"databases/indexeddb/v1/http_127.0.0.1_49597", "localstorage/http_127.0.0.1_49597.localstorage",
                             "localstorage/http_127.0.0.1_49597.localstorage-wal", "storage/old",
                             "serviceworkers/Scripts/V1/5ZhmuNqyUkUyfF6DRaS4HRcQBAwCVi2qFyNx74Vevuc"})
        EXPECT_FALSE(exists(paths::join(dataDir(), gone))) << gone;
    for (const char* kept : {"databases/indexeddb/v1/http_127.0.0.1_49612", "localstorage/http_127.0.0.1_49612.localstorage",
                             "storage/cur", "serviceworkers/Scripts/V1/2QvfZKRCkn6ykvDREMNcRJu_jBinn9RU4UziTRnfbok"})
        EXPECT_TRUE(exists(paths::join(dataDir(), kept))) << kept;
    // CB belongs to the earlier port, CX to the outside site and CA to the current origin. Only
    // the origin file inside each folder tells them apart.
    EXPECT_FALSE(exists(paths::join(cacheDir(), "CacheStorage/CB")));
    EXPECT_FALSE(exists(paths::join(cacheDir(), "CacheStorage/CX")));
    EXPECT_TRUE(exists(paths::join(cacheDir(), "CacheStorage/CA")));

    EXPECT_EQ(bytesOf(result, "other"), 0);
    EXPECT_EQ(bytesOf(result, "books"), bytesOf(before, "books"));
    EXPECT_EQ(result["freed"], bytesOf(before, "other"));
    EXPECT_TRUE(store->asked.empty());  // files only: the engine would group every port of 127.0.0.1
}

// A database folder whose name yields no origin might hold a library, so it counts as "other" but
// survives clearing. A folder under storage without a readable origin does go. Of the 250 bytes,
// 200 stay and 50 are freed.
TEST_F(Clear, LibraryDataOfUnknownOriginIsCountedButKept) {
    std::string unknownDatabase = put(paths::join(dataDir(), "databases/indexeddb/v1/hashed-name/db.sqlite3"), 200);
    std::string unknownCache = put(paths::join(dataDir(), "storage/broken/broken/data"), 50);
    auto before = KivStorage::snapshot(kPort);
    EXPECT_EQ(bytesOf(before, "other"), 250);
    auto result = clear({"other"});
    EXPECT_TRUE(exists(unknownDatabase));
    EXPECT_FALSE(exists(unknownCache));
    EXPECT_EQ(result["freed"], 50);
}

TEST_F(Clear, TheEngineRemovesWebCacheCookiesAndNetworkCache) {
    addTwoKernels();
    // As the engine does: Cache Storage of the host goes, every port of it.
    store->action = [this](const SiteDataRemoval& removal) {
        if (removal.host == "127.0.0.1") fs::remove_all(paths::join(cacheDir(), "CacheStorage"));
    };
    auto before = KivStorage::snapshot(kPort);
    // The ids are given in another order than the engine is asked in: the requests below come as
    // web cache, cookies, network cache.
    auto result = clear({"netCache", "cookies", "webCache"});

    // An assertion rather than an expectation, because the lines below index into the list.
    ASSERT_EQ(store->asked.size(), 3u);
    EXPECT_EQ(store->asked[0].types, (std::vector{SiteDataType::CacheStorage, SiteDataType::ServiceWorkers}));
    // Web cache is limited to the kernel's host, while cookies and network cache name no host and
    // so cover every site.
    EXPECT_EQ(store->asked[0].host, "127.0.0.1");
    EXPECT_EQ(store->asked[1].types, (std::vector{SiteDataType::Cookies, SiteDataType::HstsPolicies}));
    EXPECT_EQ(store->asked[1].host, std::nullopt);
    EXPECT_EQ(store->asked[2].types, std::vector{SiteDataType::NetworkCache});
    EXPECT_EQ(store->asked[2].host, std::nullopt);

    EXPECT_EQ(result["failed"], nlohmann::json::array());
    EXPECT_EQ(bytesOf(result, "books"), bytesOf(before, "books"));
    // The scripted action deletes Cache Storage only, so 2604 bytes become 552: the 52-byte origin
    // file and 500 bytes of worker script. "failed" is empty all the same, since it follows the
    // engine's answer and not the bytes left over.
    EXPECT_EQ(bytesOf(result, "webCache"), bytesOf(before, "webCache") - 2052);
    // Each part is the records plus a 52-byte origin file: 2000 + 52 for the current port and 400
    // + 52 for the earlier one, which counted as "other" before.
    EXPECT_EQ(result["freed"], 2052 + 452);  // both ports' Cache Storage
    EXPECT_TRUE(exists(paths::join(dataDir(), "databases/indexeddb/v1/http_127.0.0.1_49612")));
}

TEST_F(Clear, WhatTheEngineDidNotClearIsReported) {
    struct Case {
        const char* name;
        ScriptedSiteDataStore::Answer answer;
        bool installed;
    };
    const Case cases[] = {
        {"refused", ScriptedSiteDataStore::Answer::Refused, true},
        {"never answered", ScriptedSiteDataStore::Answer::Never, true},
        {"no engine", ScriptedSiteDataStore::Answer::Done, false},
    };
    // Each round writes the import file again, because the round before it has cleared it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null store stands for a missing engine; the answer in that row is then unused.
        store = c.installed ? std::make_shared<ScriptedSiteDataStore>() : nullptr;
        if (store) store->answer = c.answer;
        put(paths::join(appData(), "import/old.txt"), 10);
        setAge(paths::join(appData(), "import/old.txt"), 3600);
        // 200 ms lets the unanswered case time out well within the pump's 10 seconds.
        auto result = clear({"webCache", "import", "cookies"}, std::chrono::milliseconds(200));
        // Braces around two plain strings make a JSON array here, not a key with its value. The
        // order is that of the request.
        EXPECT_EQ(result["failed"], (nlohmann::json{"webCache", "cookies"}));
        EXPECT_EQ(result["freed"], 10);  // the file categories still went
        // "ok" stays true although categories failed; a caller has to look at "failed" to learn of
        // them.
        EXPECT_EQ(result["ok"], true);
    }
}

TEST_F(Clear, ImportKeepsRecentCopies) {
    std::string recent = put(paths::join(appData(), "import/recent.epub"), 100);
    std::string old = put(paths::join(appData(), "import/old.epub"), 1000);
    // The two ages bracket the limit for a requested clear: a copy 5 minutes old may still be in
    // use by an import and stays, one 11 minutes old goes. The folder itself remains.
    setAge(recent, 5 * 60);
    setAge(old, 11 * 60);
    auto result = clear({"import"});
    EXPECT_TRUE(exists(recent));
    EXPECT_FALSE(exists(old));
    EXPECT_TRUE(exists(paths::join(appData(), "import")));
    EXPECT_EQ(result["freed"], 1000);
}

TEST_F(Clear, VoicePacksLeaveEmptyFoldersAndTheRecordFollows) {
    const Pack* voice = KivAssets::pack("voice");
    ASSERT_TRUE(voice);
    // Writes 100 bytes for each file the pack needs to count as installed. The 430 freed below is
    // four such markers plus the 30-byte voice, so a change to the pack's marker list changes that
    // sum.
    for (const std::string& marker : voice->markers) put(paths::join(appData(), "assets/" + marker), 100);
    put(paths::join(appData(), "voices/1700000000/zh.onnx"), 30);
    // A second pack beside the voices, with its own entry in the record: clearing voices must
    // leave both its files and its entry alone.
    put(paths::join(appData(), "assets/llm/bin/llama-server"), 4000);
    files::writeAtomic(paths::join(appData(), "assets/.installed.json"),
                       R"({"voice":{"version":"2"},"llm":{"version":"1"}})");
    ASSERT_TRUE(KivAssets::isInstalled(*voice));

    auto result = clear({"voicePacks"});
    for (const std::string& name : voice->dirs) {
        std::string folder = paths::join(appData(), "assets/" + name);
        EXPECT_TRUE(fs::is_directory(folder)) << name;
        EXPECT_TRUE(fs::is_empty(folder)) << name;
    }
    // This form of is_empty throws when the folder is missing, so it also proves that the folder
    // was kept.
    EXPECT_TRUE(fs::is_empty(paths::join(appData(), "voices")));
    EXPECT_FALSE(KivAssets::isInstalled(*voice));
    EXPECT_FALSE(KivAssets::installedRecord("voice"));
    EXPECT_TRUE(KivAssets::installedRecord("llm"));
    EXPECT_EQ(bytesOf(result, "voicePacks"), 0);
    EXPECT_EQ(bytesOf(result, "llmModels"), 4000);
    EXPECT_EQ(result["freed"], 430);
}

TEST_F(Clear, FreedIsNeverNegative) {
    // The disk fills while the clear runs: the engine's turn writes a new import copy.
    store->action = [this](const SiteDataRemoval&) { put(paths::join(appData(), "import/new.txt"), 5000); };
    auto result = clear({"netCache"});
    // The total goes from 0 to 5000 during the clear, so a plain before-and-after difference would
    // be -5000.
    EXPECT_EQ(result["freed"], 0);
    EXPECT_EQ(bytesOf(result, "import"), 5000);
}

// With nothing to clear, the result is still a full measurement with all eight categories.
TEST_F(Clear, AnEmptyListStillMeasures) {
    addTwoKernels();
    auto result = clear({});
    EXPECT_EQ(result["freed"], 0);
    EXPECT_EQ(result["items"].size(), 8u);
    EXPECT_EQ(result["origin"], "127.0.0.1:49612");
}

class ImportPurge : public test::EngineLayout {};

TEST_F(ImportPurge, KeepsADayOfCopiesAndNeverFollowsLinks) {
    test::TempDir elsewhere;
    std::string target = elsewhere.write("precious/book.epub", "keep me");
    std::string fresh = put(paths::join(appData(), "import/fresh.epub"), 10);
    std::string stale = put(paths::join(appData(), "import/stale.epub"), 10);
    std::string staleFolder = put(paths::join(appData(), "import/unpacked/chapter.html"), 10);
    std::string fileLink = paths::join(appData(), "import/link-to-file");
    std::string folderLink = paths::join(appData(), "import/link-to-folder");
    std::string innerLink = paths::join(appData(), "import/unpacked/link-to-folder");
    // The links are made before any age is set, because adding an entry to a folder renews that
    // folder's modification time.
    ASSERT_EQ(::symlink(target.c_str(), fileLink.c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.file("precious").c_str(), folderLink.c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.file("precious").c_str(), innerLink.c_str()), 0);
    setAge(fresh, 5 * 60);
    // The chapter inside "unpacked" keeps its fresh time, yet the folder is expected to go: the
    // age of the top entry decides, not that of its contents.
    for (const std::string& path : {stale, fileLink, folderLink, innerLink, paths::join(appData(), "import/unpacked")})
        setAge(path, 2 * 24 * 3600);
    // The target is as old as the links, so it cannot survive merely for being recent if a link
    // were followed.
    setAge(target, 2 * 24 * 3600);

    KivStorage::autopurgeImports();
    // The purge gives no completion signal here, so the test polls for two of the entries and then
    // allows 100 ms for the rest.
    ASSERT_TRUE(test::pumpUntil([&] { return !exists(stale) && !exists(folderLink); }));
    test::pumpFor(std::chrono::milliseconds(100));

    EXPECT_TRUE(exists(fresh));
    for (const std::string& path : {stale, fileLink, folderLink, paths::join(appData(), "import/unpacked")})
        EXPECT_FALSE(exists(path)) << path;
    EXPECT_EQ(files::read(target), "keep me");
    EXPECT_TRUE(exists(paths::join(appData(), "import")));
}

// Here the import folder itself is the link. Emptying it by path would delete the files of the
// folder it points to.
TEST_F(ImportPurge, AFolderThatIsALinkIsNotEmptied) {
    test::TempDir elsewhere;
    std::string target = elsewhere.write("book.epub", "keep me");
    fs::create_directories(appData());
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), paths::join(appData(), "import").c_str()), 0);
    KivStorage::rmContents(paths::join(appData(), "import"), 0);
    EXPECT_TRUE(exists(target));
}

}  // namespace
}  // namespace kiv
