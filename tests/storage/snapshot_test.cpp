/*
 * Checks how disk use is measured and sorted into the categories shown to the user. Each test
 * writes files of known sizes into the layout of EngineLayout, then reads them back through
 * siteDirs, which gathers the engine's folders into one row per site, and snapshot, which turns
 * such data into items with sizes and hints. The port passed in decides which site is the current
 * one, and with it whether data counts as the library, web cache or another site. The last test
 * covers dirSize, the measurement of a single path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine_layout.h"
#include "packs/kiv_assets.h"
#include "storage/kiv_storage.h"

namespace kiv {
namespace {

using test::bytesOf;
using test::itemOf;

// Has to match the port in the "cur" site of addTwoKernels() and in the folder names spelled out
// below.
constexpr uint16_t kPort = 49612;

class Snapshot : public test::EngineLayout {};

// One site's data lies in several engine folders under different names, and only the origin joins
// them. Library data of the current origin is "books", its remaining data "webCache", and whatever
// belongs to another origin is "other".
TEST_F(Snapshot, SitesAcrossTheEnginesFoldersByOrigin) {
    addTwoKernels();
    addCacheStorage("CX", "https", "books.example", std::nullopt, 300);
    // The shared registration database: 301 bytes over two sites with workers.
    put(paths::join(dataDir(), "serviceworkers/ServiceWorkerRegistrations-8.sqlite3"), 301);

    auto rows = KivStorage::siteDirs(kPort);
    // Local storage, databases, Cache Storage and worker scripts of the two kernels add no rows of
    // their own; only the outside site makes a third.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].origin, (Origin{"http", "127.0.0.1", kPort}));  // "cur" sorts before "old"
    EXPECT_TRUE(rows[0].isCurrent);
    EXPECT_EQ(rows[0].outer, paths::join(dataDir(), "storage/cur"));
    EXPECT_EQ(rows[0].inner, paths::join(dataDir(), "storage/cur/cur"));
    EXPECT_EQ(rows[1].origin, (Origin{"http", "127.0.0.1", 49597}));
    EXPECT_FALSE(rows[1].isCurrent);
    EXPECT_EQ(rows[2].origin, (Origin{"https", "books.example", 0}));
    // This site was found through Cache Storage alone, so it has no folder under storage to name.
    EXPECT_EQ(rows[2].outer, "");

    // 52 bytes: the 26-byte origin is stored twice. Origin files count towards their site's size.
    const int64_t originFile = static_cast<int64_t>(test::originFileBytes("http", "127.0.0.1", kPort).size());
    auto snap = KivStorage::snapshot(kPort);
    EXPECT_EQ(bytesOf(snap, "books"), 3000 + 10000);
    // 52 + 2052 + 500 + 151 = 2755. The 301 bytes of the shared database are split over the two
    // sites with workers, and the odd byte goes to the current one.
    EXPECT_EQ(bytesOf(snap, "webCache"), originFile + (2000 + originFile) + 500 + 151);
    const int64_t outsideOriginFile =
        static_cast<int64_t>(test::originFileBytes("https", "books.example", std::nullopt).size());
    // 52 + 700 + 900 + 452 + 100 + 150 for the earlier port and 358 for the outside site make
    // 2712. The earlier port's databases count here, not as books, which is why the hint warns
    // about an old bookshelf.
    EXPECT_EQ(bytesOf(snap, "other"), originFile + 700 + 900 + (400 + originFile) + 100 + 150 + (300 + outsideOriginFile));
    EXPECT_EQ(snap["origin"], "127.0.0.1:49612");
    EXPECT_EQ(itemOf(snap, "other")["hint"], "浏览过的网站留下的数据（127.0.0.1:49597、books.example）。旧端口那份可能含当时的书架。");
}

TEST_F(Snapshot, TheSnapshotObject) {
    put(paths::join(appData(), "import/1-0-book.txt"), 10);
    auto snap = KivStorage::snapshot(kPort);
    EXPECT_EQ(snap["ok"], true);
    EXPECT_EQ(snap["port"], kPort);
    // No site data exists for the port, so there is no origin to show.
    EXPECT_EQ(snap["origin"], "");

    struct Expected {
        const char* id;
        const char* name;
        bool clearable;
    };
    // Compared by index, so the order of the categories is part of what is checked, along with
    // their names.
    const Expected order[] = {
        {"books", "书库数据", false},   {"webCache", "网页缓存", true},   {"import", "导入暂存副本", true},
        {"other", "其它站点数据", true}, {"voicePacks", "高级音色包", true}, {"llmModels", "AI 模型", true},
        {"cookies", "网页登录信息", true}, {"netCache", "网络缓存", true},
    };
    ASSERT_EQ(snap["items"].size(), std::size(order));
    int64_t sum = 0;
    for (size_t i = 0; i < std::size(order); ++i) {
        const auto& item = snap["items"][i];
        SCOPED_TRACE(order[i].id);
        EXPECT_EQ(item["id"], order[i].id);
        EXPECT_EQ(item["name"], order[i].name);
        EXPECT_EQ(item["clearable"], order[i].clearable);
        EXPECT_TRUE(item["hint"].is_string() && !item["hint"].get<std::string>().empty());
        // Only other sites' data carries a risk mark, as it may include a library from an earlier
        // port.
        EXPECT_EQ(item.contains("risk"), std::string(order[i].id) == "other");
        sum += item["bytes"].get<int64_t>();
    }
    EXPECT_EQ(itemOf(snap, "other")["risk"], "danger");
    EXPECT_EQ(bytesOf(snap, "books"), 0);  // still listed, still not clearable
    EXPECT_EQ(bytesOf(snap, "import"), 10);
    // The total is the sum of all items, including books, which cannot be cleared.
    EXPECT_EQ(snap["total"], sum);
}

TEST_F(Snapshot, OtherSitesHintNamesAtMostFourLabels) {
    struct Case {
        int sites;
        const char* hint;
    };
    // With no other site the hint has neither a list nor the warning. Up to four labels are listed
    // in full; beyond that come the first four and the overall number, so six sites show four
    // names and a count of 6.
    const Case cases[] = {
        {0, "浏览过的网站留下的数据。"},
        {3, "浏览过的网站留下的数据（127.0.0.1:50001、127.0.0.1:50002、127.0.0.1:50003）。旧端口那份可能含当时的书架。"},
        {4, "浏览过的网站留下的数据（127.0.0.1:50001、127.0.0.1:50002、127.0.0.1:50003、127.0.0.1:50004）。"
            "旧端口那份可能含当时的书架。"},
        {6, "浏览过的网站留下的数据（127.0.0.1:50001、127.0.0.1:50002、127.0.0.1:50003、127.0.0.1:50004 等 6 "
            "个）。旧端口那份可能含当时的书架。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sites);
        // Starts each case from an empty layout, so its count does not depend on the sites left by
        // the one before.
        std::filesystem::remove_all(dataDir());
        // The current site is present in each case but must not be counted or named in the hint.
        addOriginFolder("current", "http", "127.0.0.1", kPort);
        for (int i = 1; i <= c.sites; ++i)
            addOriginFolder("site" + std::to_string(i), "http", "127.0.0.1", static_cast<uint16_t>(50000 + i));
        EXPECT_EQ(itemOf(KivStorage::snapshot(kPort), "other")["hint"], c.hint);
    }
}

TEST_F(Snapshot, OriginsWithoutPortOrWithoutOriginFile) {
    addOriginFolder("a", "https", "books.example", std::nullopt);
    addOriginFolder("b", "http", "127.0.0.1", std::nullopt);
    // A site without an origin file still gets a row and its size counts, but it has no label to
    // add to the hint.
    put(paths::join(dataDir(), "storage/c/c/unreadable-site"), 40);  // no origin file
    putText(paths::join(dataDir(), "storage/salt"), "12345678");     // a file beside the folders

    auto rows = KivStorage::siteDirs(kPort);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[2].origin);
    // Row b has the kernel's host but no port, which is not a match for 49612.
    for (const auto& row : rows) EXPECT_FALSE(row.isCurrent);
    auto snap = KivStorage::snapshot(kPort);
    EXPECT_EQ(itemOf(snap, "other")["hint"], "浏览过的网站留下的数据（books.example、127.0.0.1）。旧端口那份可能含当时的书架。");
    // A lower bound, because the origin files of a and b count as well.
    EXPECT_GE(bytesOf(snap, "other"), 40);
    EXPECT_EQ(snap["origin"], "");

    // An origin without a port is current only when the port asked for is 0.
    auto atZero = KivStorage::siteDirs(0);
    EXPECT_TRUE(atZero[1].isCurrent);
    EXPECT_FALSE(atZero[0].isCurrent);  // another host
}

// Host and port alone decide which origin is current, so data stored under https on the same port
// is still the library.
TEST_F(Snapshot, SchemeIsIgnoredForTheCurrentOrigin) {
    addOriginFolder("s", "https", "127.0.0.1", kPort);
    addIndexedDB("https_127.0.0.1_49612", 100);
    auto snap = KivStorage::snapshot(kPort);
    EXPECT_EQ(bytesOf(snap, "books"), 100);
    EXPECT_EQ(snap["origin"], "127.0.0.1:49612");
}

// A database folder directly under the site is the site's own. One nested in a folder named like
// an origin belongs to a page framed within it, and must not be taken for library data.
TEST_F(Snapshot, DatabasesOfFramedSitesCountAsWebCacheOfTheTopSite) {
    std::string top = paths::join(dataDir(), "databases/indexeddb/v1/http_127.0.0.1_49612");
    put(paths::join(top, "AAAA/IndexedDB.sqlite3"), 1000);
    put(paths::join(top, "https_books.example_0/BBBB/IndexedDB.sqlite3"), 300);
    auto snap = KivStorage::snapshot(kPort);
    EXPECT_EQ(bytesOf(snap, "books"), 1000);
    EXPECT_EQ(bytesOf(snap, "webCache"), 300);
}

// These files lie beside the site folders and hold the engine's own records. Taking one for a site
// would put a false row in the list.
TEST_F(Snapshot, EngineBookkeepingCountsForNoSite) {
    putText(paths::join(dataDir(), "localstorage/StorageTracker.db"), "tracker");
    putText(paths::join(cacheDir(), "CacheStorage/salt"), "12345678");
    putText(paths::join(dataDir(), "storage/salt"), "12345678");
    EXPECT_TRUE(KivStorage::siteDirs(kPort).empty());
}

TEST_F(Snapshot, ScriptFoldersOfUnknownOriginsAreOtherWithoutLabel) {
    putText(paths::join(dataDir(), "serviceworkers/Scripts/V1/salt"), test::kScriptSalt);
    put(paths::join(dataDir(), "serviceworkers/Scripts/V1/unmatchedFolderName/x/y"), 70);
    auto snap = KivStorage::snapshot(kPort);
    // Exactly the 70 bytes of the script: the salt file next to it is not counted.
    EXPECT_EQ(bytesOf(snap, "other"), 70);
    // The folder name matches no known origin, so the hint reads as if there were no other site
    // although the size is not zero.
    EXPECT_EQ(itemOf(snap, "other")["hint"], "浏览过的网站留下的数据。");
}

TEST_F(Snapshot, ImportHintCountsTheCopies) {
    // Without any copies the hint takes a form that gives no number.
    EXPECT_EQ(itemOf(KivStorage::snapshot(kPort), "import")["hint"], "导入时复制的原文件副本，正文与排版已经入库。");
    for (const char* name : {"a.txt", "b.epub", "c.md"}) put(paths::join(appData(), std::string("import/") + name), 5);
    auto snap = KivStorage::snapshot(kPort);
    EXPECT_EQ(itemOf(snap, "import")["hint"], "导入时复制的原文件（3 个）。正文与排版已经入库，这些只是没能自动删掉的副本。");
    EXPECT_EQ(bytesOf(snap, "import"), 15);
}

TEST_F(Snapshot, PacksVoicesCookiesAndNetworkCache) {
    // An empty voices folder must not pass for an installed pack; the hint depends on there being
    // bytes.
    std::filesystem::create_directories(paths::join(appData(), "voices"));
    auto empty = KivStorage::snapshot(kPort);
    EXPECT_EQ(bytesOf(empty, "voicePacks"), 0);
    EXPECT_EQ(itemOf(empty, "voicePacks")["hint"], "还没有安装高级音色包。");
    EXPECT_EQ(itemOf(empty, "llmModels")["hint"], "还没有安装 AI 模型。");

    put(paths::join(appData(), "assets/matcha/model-steps-3.onnx"), 1000);
    put(paths::join(appData(), "assets/zipvoice/decoder.int8.onnx"), 200);
    put(paths::join(appData(), "voices/1700000000/zh.onnx"), 30);
    put(paths::join(appData(), "assets/llm/bin/llama-server"), 4000);
    // A large decoy in a folder that belongs to no pack. If the whole assets folder were measured,
    // its 99999 bytes would show up in the sums.
    put(paths::join(appData(), "assets/piper/not-a-pack-folder"), 99999);
    put(platform::siteDataFolders().cookieDatabase, 8192);
    put(paths::join(cacheDir(), "hsts-storage.sqlite"), 12288);
    put(paths::join(cacheDir(), "WebKitCache/Version 17/Records/R/Resource/F"), 1568);

    auto snap = KivStorage::snapshot(kPort);
    // 1000 + 200 from two pack folders and 30 from an imported voice. voicePackBytes() has to
    // agree with the snapshot.
    EXPECT_EQ(bytesOf(snap, "voicePacks"), 1230);
    EXPECT_EQ(KivStorage::voicePackBytes(), 1230);
    EXPECT_EQ(itemOf(snap, "voicePacks")["hint"],
              "AISHELL3 / Matcha / 梵辰 / ZipVoice 与导入的 Piper 音色。清掉后朗读会退回内置的基础音色，要重装请在「设置 → "
              "扩展资源」导入语音扩展包。");
    EXPECT_EQ(bytesOf(snap, "llmModels"), 4000);
    EXPECT_EQ(itemOf(snap, "llmModels")["hint"],
              "Qwen 文本模型与向量模型。清掉后「内置本地模型」档与语义排序不可用，要重装请在「设置 → 扩展资源」导入 AI 模型包。");
    // The cookie database and the HSTS file, kept in different places, are counted together.
    EXPECT_EQ(bytesOf(snap, "cookies"), 8192 + 12288);
    EXPECT_EQ(bytesOf(snap, "netCache"), 1568);
    EXPECT_EQ(itemOf(snap, "cookies")["hint"], "内置浏览器保存的 Cookie 与站点存储，清掉后相关网站要重新登录。");
    EXPECT_EQ(itemOf(snap, "netCache")["hint"], "系统层面的请求缓存，清掉不影响任何数据。");
    EXPECT_EQ(itemOf(snap, "webCache")["hint"], "书源页面与内置网页的临时数据，清掉不影响已经入库的书。");
    EXPECT_EQ(itemOf(snap, "books")["hint"], "书架、正文、书签、笔记与全部设置。删掉等于清空书库，不能清理。");
}

TEST(DirSize, CountsRegularFilesOnlyAndNeverFollowsLinks) {
    test::TempDir dir;
    dir.write("tree/a", std::string(100, 'a'));
    dir.write("tree/sub/deeper/b", std::string(23, 'b'));
    dir.write("outside/big", std::string(5000, 'c'));
    // Following this link would measure the entire file system, so a mistake here shows as a huge
    // number or a very long run.
    ASSERT_EQ(::symlink("/", dir.file("tree/root-link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("tree/sub/folder-link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("outside/big").c_str(), dir.file("tree/file-link").c_str()), 0);
    // A pipe is no regular file and counts nothing. Opening one for reading could block, so its
    // type has to be checked first.
    ASSERT_EQ(::mkfifo(dir.file("tree/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/", dir.file("top-link").c_str()), 0);

    struct Case {
        std::string path;
        int64_t bytes;
    };
    const Case cases[] = {
        {dir.file("tree"), 123},
        {dir.file("tree/a"), 100},  // a file is measured as itself
        {dir.file("top-link"), 0},  // a link to "/" counts nothing, even as the starting point
        {dir.file("tree/pipe"), 0},
        {dir.file("missing"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(KivStorage::dirSize(c.path), c.bytes);
    }
}

}  // namespace
}  // namespace kiv
