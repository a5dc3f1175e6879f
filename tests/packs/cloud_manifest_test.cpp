// The manifest document, versions, the merged rows, and fetching from a real local server with
// and without the cache.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "common/files.h"
#include "common/network_state.h"
#include "common/settings.h"
#include "packs/cloud_manifest.h"
#include "packs/kiv_assets.h"
#include "packs/pack_roots.h"
#include "support/http_site.h"

namespace kiv {
namespace {

using nlohmann::json;

const std::string kBase = "https://packs.example:8443/api/manifest";

TEST(Manifest, DocumentsThatAreNotAManifestGiveNone) {
    for (const char* text : {"", "[]", "[{\"packs\":[]}]", "{}", "{\"packs\":{}}", "{\"packs\":\"x\"}",
                             "{\"packs\":[1]}", "{\"packs\":[{\"id\":\"llm\"}, null]}", "{\"packs\": [", "\xff"})
        EXPECT_FALSE(KivAssets::parseManifest(text, kBase)) << text;
    auto empty = KivAssets::parseManifest("{\"packs\":[]}", kBase);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->packs.empty());
    EXPECT_FALSE(empty->cached);
    EXPECT_GT(empty->fetchedAt, 1.6e9);
}

TEST(Manifest, EntriesTakeTheirDefaultsAndSkipThoseWithoutAnId) {
    auto snapshot = KivAssets::parseManifest(R"({"updated":"2024-05-01","packs":[
        {"id":"llm","name":"模型","desc":"d","version":"1.2","size":1.9e3,"sha256":"ABCdef","url":"/dl/llm.zip",
         "minApp":"1.9","notes":"n","extra":true},
        {"name":"no id"},
        {"id":"","name":"empty id"},
        {"id":7},
        {"id":"voice","name":5,"desc":null,"version":1,"size":"big","sha256":[],"url":3,"minApp":"","notes":{}}
    ]})", kBase);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->updated, "2024-05-01");
    ASSERT_EQ(snapshot->packs.size(), 2u);
    const CloudPack& llm = snapshot->packs[0];
    EXPECT_EQ(llm.name, "模型");
    EXPECT_EQ(llm.size, 1900);
    EXPECT_EQ(llm.sha256, "abcdef");
    EXPECT_EQ(llm.url, "https://packs.example:8443/dl/llm.zip");
    EXPECT_EQ(llm.minApp, "1.9");
    const CloudPack& voice = snapshot->packs[1];
    EXPECT_EQ(voice.name, "voice");
    EXPECT_EQ(voice.desc, "");
    EXPECT_EQ(voice.version, "");
    EXPECT_EQ(voice.size, 0);
    EXPECT_EQ(voice.sha256, "");
    EXPECT_EQ(voice.url, "https://packs.example:8443/api/");
    EXPECT_EQ(voice.notes, "");
    auto noUpdated = KivAssets::parseManifest(R"({"updated":3,"packs":[]})", kBase);
    EXPECT_EQ(noUpdated->updated, "");
}

TEST(Manifest, MinAppIsTheHighestVersion) {
    auto snapshot = KivAssets::parseManifest(
        R"({"packs":[{"id":"a","minApp":"1.9"},{"id":"b"},{"id":"c","minApp":"2.1"},{"id":"d","minApp":"2.0.5"}]})", kBase);
    EXPECT_EQ(snapshot->minApp, "2.1");
    EXPECT_EQ(KivAssets::parseManifest(R"({"packs":[{"id":"a"}]})", kBase)->minApp, "");
    // Equal versions: the first one written wins.
    EXPECT_EQ(KivAssets::parseManifest(R"({"packs":[{"id":"a","minApp":"2"},{"id":"b","minApp":"2.0"}]})", kBase)->minApp, "2");
}

TEST(Manifest, AbsoluteAddresses) {
    struct Case {
        std::string url, base, expected;
    } cases[] = {
        {"packs/v.zip", "https://h.example/api/manifest", "https://h.example/api/packs/v.zip"},
        {"/dl/v.zip", "https://h.example/api/manifest", "https://h.example/dl/v.zip"},
        {"", "https://h.example/api/manifest", "https://h.example/api/"},
        {"v.zip", "http://127.0.0.1:8080/m", "http://127.0.0.1:8080/v.zip"},
        {"v.zip", "http://h.example", "http://h.example/v.zip"},
        {"v.zip", "http://[::1]:9000/a/b", "http://[::1]:9000/a/v.zip"},
        {"v.zip", "https://me:secret@h.example:8443/a/m", "https://h.example:8443/a/v.zip"},
        {"https://cdn.example/v.zip", "http://h.example/m", "https://cdn.example/v.zip"},
        {"HTTPS://cdn.example/v.zip", "http://h.example/m", "https://cdn.example/v.zip"},
        {"../dl/./v.zip", "https://h.example/api/v1/manifest", "https://h.example/api/dl/v.zip"},
        {"v.zip?mirror=2", "https://h.example/api/manifest?code=1#top", "https://h.example/api/v.zip?mirror=2"},
        {"v zip", "https://h.example/api/manifest", "v zip"},
        {"v.zip", "not a url", "v.zip"},
        {"v.zip", "mailto:someone@h.example", "v.zip"},
    };
    for (const Case& c : cases) EXPECT_EQ(KivAssets::absolute(c.url, c.base), c.expected) << c.url << " against " << c.base;
}

TEST(Manifest, VersionsCompareAsNumbers) {
    struct Case {
        const char *a, *b;
        bool newer;
    } cases[] = {
        {"1.10", "1.9", true}, {"1.9", "1.10", false}, {"1.0", "1", false}, {"1", "1.0", false},
        {"2.x", "2.0", false}, {"2.1", "2.x", true},   {"1.2.0", "1.2", false}, {"1.2.1", "1.2", true},
        {"", "1", false},      {"1", "", false},       {"1..2", "1.1", true},  {"01.2", "1.1", true},
    };
    for (const Case& c : cases) EXPECT_EQ(KivAssets::newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

class CloudTest : public test::PackRoots {
protected:
    void SetUp() override {
        PackRoots::SetUp();
        site_.server.Get("/api/manifest", [this](const httplib::Request& req, httplib::Response& res) {
            site_.record(req);
            std::lock_guard lock(mutex_);
            res.status = status_;
            res.set_content(body_, "application/json");
        });
        site_.start();
        Settings::shared().set("assetManifestURL", site_.url("/api/manifest"));
    }
    void answer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }
    std::vector<std::string> rowIds(const json& rows) const {
        std::vector<std::string> ids;
        for (const json& row : rows) ids.push_back(row["id"]);
        return ids;
    }
    json rowOf(const json& rows, const std::string& id) const {
        for (const json& row : rows)
            if (row["id"] == id) return row;
        return nullptr;
    }

    test::Upstream site_;
    std::atomic<bool> online_{true};
    const net::NetworkPresence network_ = [this] { return online_.load(); };
    std::mutex mutex_;
    int status_ = 200;
    std::string body_;
};

const std::string kManifest =
    R"({"updated":"u1","packs":[{"id":"llm","version":"1.10","size":1000,"sha256":"0123456789ABCDEF","url":"llm.zip","minApp":"1.0"},
                                 {"id":"other","version":"9"}]})";

TEST_F(CloudTest, AGoodAnswerIsParsedAndCachedAndCarriesTheCodeAndTheAgent) {
    KivAssets::setAccessCode("  secret-code-1234 \n");
    answer(200, kManifest);
    CloudResult result = KivAssets::fetchManifest(network_);
    ASSERT_TRUE(result.snapshot);
    EXPECT_FALSE(result.error);
    EXPECT_FALSE(result.offline);
    EXPECT_FALSE(result.snapshot->cached);
    ASSERT_EQ(result.snapshot->packs.size(), 2u);
    EXPECT_EQ(result.snapshot->packs[0].url, site_.url("/api/llm.zip"));
    auto seen = site_.last();
    EXPECT_EQ(seen.header("X-Kiv-Code"), "secret-code-1234");
    EXPECT_EQ(seen.header("User-Agent"), std::string("VadIruzoz/") + LANJUAN_VERSION);
    auto cache = json::parse(*files::read(externalRootPath() + "/.manifest-cache.json"));
    EXPECT_EQ(cache["payload"], kManifest);
    EXPECT_TRUE(cache["fetchedAt"].is_number());

    KivAssets::setAccessCode("   ");
    KivAssets::fetchManifest(network_);
    EXPECT_EQ(site_.last().count("X-Kiv-Code"), 0u);
}

// Every failure comes with its text; with a cache the cached rows come back marked offline.
TEST_F(CloudTest, FailuresGiveTheirTextsWithAndWithoutTheCache) {
    struct Case {
        int status;
        std::string body;
        std::string error;
    } cases[] = {
        {401, "no", "口令无效或已失效（HTTP 401）"},
        {403, "", "口令无效或已失效（HTTP 403）"},
        {500, "oops", "服务器返回 HTTP 500"},
        {404, kManifest, "服务器返回 HTTP 404"},
        {200, "", "服务器返回 HTTP 200"},
        {200, "[1,2]", "清单格式不对（不是岚卷扩展包清单）"},
        {200, "<html>", "清单格式不对（不是岚卷扩展包清单）"},
    };
    for (bool withCache : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.error + (withCache ? " with a cache" : " without a cache"));
            KivAssets::clearManifestCache();
            if (withCache) {
                answer(200, kManifest);
                ASSERT_TRUE(KivAssets::fetchManifest(network_).snapshot);
            }
            answer(c.status, c.body);
            CloudResult result = KivAssets::fetchManifest(network_);
            EXPECT_EQ(result.error, c.error);
            EXPECT_EQ(result.offline, withCache);
            EXPECT_EQ(result.snapshot.has_value(), withCache);
            if (withCache) {
                EXPECT_TRUE(result.snapshot->cached);
                EXPECT_EQ(result.snapshot->packs.size(), 2u);
            }
        }
    }
}

TEST_F(CloudTest, AnAnswerFarLargerThanAManifestIsRefused) {
    answer(200, "{\"packs\":[], \"pad\":\"" + std::string(6 << 20, 'x') + "\"}");
    CloudResult result = KivAssets::fetchManifest(network_);
    EXPECT_EQ(result.error, "清单格式不对（不是岚卷扩展包清单）");
    EXPECT_FALSE(result.snapshot);
}

TEST_F(CloudTest, AddressesThatAreNotHttpAreRefusedWithoutARequest) {
    for (const char* address : {"ftp://packs.example/api/manifest", "not a url", "HTTP://packs.example/m", "http://",
                                "file:///etc/passwd"}) {
        Settings::shared().set("assetManifestURL", address);
        CloudResult result = KivAssets::fetchManifest(network_);
        EXPECT_EQ(result.error, "服务器地址格式不对（要 http/https 开头）") << address;
        EXPECT_FALSE(result.snapshot);
        EXPECT_FALSE(result.offline);
    }
    EXPECT_TRUE(site_.seen().empty());
}

TEST_F(CloudTest, TransportFailuresAreDescribed) {
    answer(200, kManifest);
    ASSERT_TRUE(KivAssets::fetchManifest(network_).snapshot);  // a cache to fall back on

    // A port nobody listens on.
    test::Upstream closed;
    closed.start();
    std::string deadAddress = closed.url("/api/manifest");
    closed.server.stop();
    Settings::shared().set("assetManifestURL", deadAddress);
    CloudResult refused = KivAssets::fetchManifest(network_);
    EXPECT_EQ(refused.error, "连不上服务器（域名或端口不对？）");
    EXPECT_TRUE(refused.offline);
    ASSERT_TRUE(refused.snapshot);
    // The cache is read against the address configured now.
    EXPECT_EQ(refused.snapshot->packs[0].url, closed.url("/api/llm.zip"));

    // Without a network, a name that cannot be resolved means no network.
    online_ = false;
    Settings::shared().set("assetManifestURL", "http://packs.example.invalid/api/manifest");
    KivAssets::clearManifestCache();
    CloudResult offline = KivAssets::fetchManifest(network_);
    EXPECT_EQ(offline.error, "没有网络连接");
    EXPECT_FALSE(offline.offline);
}

TEST_F(CloudTest, DescribeNamesTheCommonFailures) {
    struct Case {
        CURLcode code;
        long osErrno;
        std::string text;
    } cases[] = {
        {CURLE_SSL_CONNECT_ERROR, 0, "HTTPS 证书有问题"},
        {CURLE_PEER_FAILED_VERIFICATION, 0, "HTTPS 证书有问题"},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, "没有网络连接"},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, "连不上服务器（域名或端口不对？）"},
        {CURLE_OPERATION_TIMEDOUT, 0, "连接超时"},
        {CURLE_ABORTED_BY_CALLBACK, 0, "已取消"},
        {CURLE_RECV_ERROR, 0, "网络连接已中断。"},
    };
    for (const Case& c : cases) EXPECT_EQ(KivAssets::describe(c.code, c.osErrno, network_), c.text) << curl_easy_strerror(c.code);
}

TEST_F(CloudTest, RowsMergeTheManifestWithWhatIsInstalled) {
    putExternal("llm/bin/llama-server", std::string(3 << 20, 'x'));
    KivAssets::saveInstalled({{"llm", {{"version", "1.2"}, {"at", 1700000000.5}}}});
    putBundled("aishell3/vits-aishell3.int8.onnx");
    putBundled("matcha/model-steps-3.onnx");
    putBundled("fanchen/vits-zh-hf-fanchen-C.onnx");
    putBundled("zipvoice/decoder.int8.onnx");

    auto snapshot = KivAssets::parseManifest(kManifest, kBase);
    json rows = KivAssets::cloudRows(snapshot);
    EXPECT_EQ(rowIds(rows), (std::vector<std::string>{"llm", "voice"}));
    EXPECT_EQ(rowOf(rows, "llm"), (json{{"id", "llm"},
                                        {"name", "llm"},
                                        {"desc", ""},
                                        {"version", "1.10"},
                                        {"size", 1000},
                                        {"sizeText", "<1 MB"},
                                        {"notes", ""},
                                        {"minApp", "1.0"},
                                        {"status", "outdated"},
                                        {"localVersion", "1.2"},
                                        {"installedAt", 1700000000.5},
                                        {"builtin", false},
                                        {"dirs", {"llm"}},
                                        {"dirCount", 1},
                                        {"used", "3 MB"},
                                        {"sha256", "0123456789ab"}}));
    // Installed from the bundle only and not offered by the server.
    EXPECT_EQ(rowOf(rows, "voice"), (json{{"id", "voice"},
                                          {"name", "高级音色包"},
                                          {"desc", "AISHELL3 多音色 · Matcha 中文女声 · 梵辰 C · ZipVoice 声音克隆"},
                                          {"version", ""},
                                          {"size", 0},
                                          {"sizeText", ""},
                                          {"status", "installed"},
                                          {"localVersion", ""},
                                          {"builtin", true},
                                          {"dirs", json::array()},
                                          {"dirCount", 4},
                                          {"used", ""}}));

    auto same = KivAssets::parseManifest(R"({"packs":[{"id":"llm","version":"1.2.0"},{"id":"voice","version":"1"}]})", kBase);
    rows = KivAssets::cloudRows(same);
    EXPECT_EQ(rowOf(rows, "llm")["status"], "installed");
    EXPECT_EQ(rowOf(rows, "voice")["status"], "installed");
    EXPECT_FALSE(rowOf(rows, "llm").contains("sha256"));

    std::filesystem::remove_all(externalRootPath() + "/llm");
    std::filesystem::remove(bundleRootPath() + "/zipvoice/decoder.int8.onnx");
    rows = KivAssets::cloudRows(same);
    EXPECT_EQ(rowOf(rows, "llm")["status"], "absent");
    EXPECT_FALSE(rowOf(rows, "llm").contains("used"));
    EXPECT_EQ(rowOf(rows, "voice")["status"], "builtin");
    EXPECT_EQ(KivAssets::cloudRows(std::nullopt), json::array());
}

TEST_F(CloudTest, ListingCarriesTheResultButNeverTheCode) {
    KivAssets::setAccessCode("abcdefgh1234");
    answer(401, "");
    json listing = KivAssets::cloudListing(KivAssets::fetchManifest(network_));
    EXPECT_EQ(listing["error"], "口令无效或已失效（HTTP 401）");
    EXPECT_EQ(listing["rows"], json::array());
    EXPECT_EQ(listing["offline"], false);
    EXPECT_EQ(listing["fetchedAt"], 0);
    EXPECT_TRUE(listing["fetchedAt"].is_number_integer());
    EXPECT_EQ(listing["hasCode"], true);
    EXPECT_EQ(listing["codeHint"], "****1234");
    EXPECT_EQ(listing["appVersion"], LANJUAN_VERSION);
    EXPECT_EQ(listing["server"], site_.url("/api/manifest"));
    EXPECT_EQ(listing["root"], externalRootPath());
    EXPECT_EQ(listing.dump().find("abcdefgh1234"), std::string::npos);

    answer(200, kManifest);
    listing = KivAssets::cloudListing(KivAssets::fetchManifest(network_));
    EXPECT_FALSE(listing.contains("error"));
    EXPECT_EQ(listing["updated"], "u1");
    EXPECT_EQ(listing["minApp"], "1.0");
    EXPECT_TRUE(listing["fetchedAt"].is_number_float());
    EXPECT_EQ(listing.dump().find("llm.zip"), std::string::npos) << "rows carry no download address";
}

TEST_F(CloudTest, TheAccessCodeFileIsTheOwnersOnly) {
    KivAssets::setAccessCode(" 口令 code \n");
    const std::string file = externalRootPath() + "/.credential";
    EXPECT_EQ(files::read(file), "口令 code");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    KivAssets::setAccessCode("\t \n");
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace kiv
