// The download rows through the real dispatch table: the address they pick, the cloud lookup,
// the page's progress events and the replies.
#include <gmock/gmock.h>

#include <filesystem>

#include "common/settings.h"
#include "common/sha256_file.h"
#include "packs/archive_server.h"
#include "packs/assets_bridge_methods.h"
#include "packs/kiv_asset_downloader.h"
#include "packs/kiv_assets.h"
#include "packs/pack_roots.h"
#include "support/bridge_fixture.h"
#include "support/http_site.h"
#include "support/zip_builder.h"

namespace kiv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The one file inside is the llm pack's marker, so unpacking this archive is enough to make the
// pack count as installed.
const std::string kArchive = test::buildZip({test::ZipEntry::file("llm/bin/llama-server", std::string(300 * 1024, 's'))});

// Runs calls through a bridge page against two test servers: archives_ hands out kArchive, and
// manifestSite_ answers with whatever serveManifest last stored.
class DownloadBridgeTest : public test::PackRoots {
protected:
    void SetUp() override {
        PackRoots::SetUp();
        manifestSite_.server.Get("/api/manifest", [this](const httplib::Request&, httplib::Response& res) {
            // The handler runs on a server thread while a test may be storing the next answer; the
            // lock keeps status and body from being read half changed.
            std::lock_guard lock(mutex_);
            res.status = manifestStatus_;
            res.set_content(manifest_, "application/json");
        });
        manifestSite_.start();
        // Must follow PackRoots::SetUp, which removes this very setting.
        Settings::shared().set("assetManifestURL", manifestSite_.url("/api/manifest"));
    }
    void serveManifest(int status, const json& document) {
        std::lock_guard lock(mutex_);
        manifestStatus_ = status;
        manifest_ = document.dump();
    }
    // The size is the caller's, so a test can announce a wrong length while the address and
    // checksum still fit kArchive. The temporary file exists only to be hashed.
    json cloudEntry(int64_t size) const {
        test::TempDir dir;
        return {{"id", "llm"}, {"version", "2.0"}, {"size", size}, {"url", archives_.url()},
                {"sha256", *sha256OfFile(dir.write("a.zip", kArchive))}};
    }

    // Sends a call and waits for its reply; the progress events that came before it are kept.
    test::Reply call(const json& message) {
        // Without this an earlier reply would be taken for the new one. It also means that
        // progressEvents covers the latest call only.
        page_.scripts->clear();
        page_.bridge->didReceive(message.dump());
        std::optional<test::Reply> reply;
        EXPECT_TRUE(test::pumpUntil(
            [&] {
                // Progress scripts lack the reply prefix, so parseReply yields nothing for them
                // and they are skipped.
                for (const auto& script : page_.texts())
                    if (auto parsed = test::parseReply(script)) reply = parsed;
                return reply.has_value();
            },
            30s));
        // After a timeout the failure is already recorded; the caller gets a reply with ok false
        // and a null value, so its own checks can still run.
        return reply.value_or(test::Reply{});
    }
    std::vector<std::string> progressEvents() const {
        std::vector<std::string> events;
        for (const auto& script : page_.texts())
            if (script.starts_with("window.__KIV_ASSETS && __KIV_ASSETS.onProgress")) events.push_back(script);
        return events;
    }

    test::Page page_;
    test::ArchiveServer archives_{kArchive};
    test::Upstream manifestSite_;
    std::mutex mutex_;
    int manifestStatus_ = 200;
    std::string manifest_ = "{\"packs\":[]}";
};

TEST(ProgressScript, WritesShortestNumbers) {
    EXPECT_EQ(progressScript("llm", 0.5, 1048576, 1234.25),
              "window.__KIV_ASSETS && __KIV_ASSETS.onProgress && __KIV_ASSETS.onProgress(\"llm\", 0.5, 1048576, 1234.25);");
    // The id is written as a JSON string, so a quote in it is escaped and cannot end the argument
    // early. The double 1 comes out without a decimal point.
    EXPECT_EQ(progressScript("l\"m", 1, 0, 0),
              "window.__KIV_ASSETS && __KIV_ASSETS.onProgress && __KIV_ASSETS.onProgress(\"l\\\"m\", 1, 0, 0);");
    EXPECT_EQ(progressScript("x", 0.1, 3, 1e21),
              "window.__KIV_ASSETS && __KIV_ASSETS.onProgress && __KIV_ASSETS.onProgress(\"x\", 0.1, 3, 1e+21);");
}

TEST_F(DownloadBridgeTest, InstallUsesTheGivenAddressElseTheSavedOne) {
    // No address is given and the fixture has removed the saved one, so there is nothing to
    // download from.
    test::Reply reply = call({{"id", "i1"}, {"method", "assetsInstall"}, {"args", {{"pack", "llm"}}}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "下载地址无效");
    // A given address is refused for its scheme; being present is not enough.
    reply = call({{"id", "i2"}, {"method", "assetsInstall"}, {"args", {{"pack", "llm"}, {"url", "ftp://127.0.0.1/x.zip"}}}});
    EXPECT_EQ(reply.value, "下载地址无效");

    // The same call without an address now succeeds, because the saved one is used.
    KivAssets::setURL(archives_.url(), *KivAssets::pack("llm"));
    reply = call({{"id", "i3"}, {"method", "assetsInstall"}, {"args", {{"pack", "llm"}}}});
    ASSERT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(reply.value, (json{{"pack", "llm"}, {"dirs", {"llm"}}}));
    auto events = progressEvents();
    ASSERT_FALSE(events.empty());
    // The last event must report fraction 1 and the archive's full byte count. The final number
    // varies from run to run, so the comparison stops before it.
    EXPECT_TRUE(events.back().starts_with("window.__KIV_ASSETS && __KIV_ASSETS.onProgress && __KIV_ASSETS.onProgress(\"llm\", 1, " +
                                          std::to_string(kArchive.size()) + ", "))
        << events.back();
    EXPECT_FALSE(KivAssets::installedRecord("llm")) << "an install from an address leaves no record";
}

TEST_F(DownloadBridgeTest, CloudInstallTakesAddressVersionChecksumAndSizeFromTheManifest) {
    serveManifest(200, {{"packs", {cloudEntry(static_cast<int64_t>(kArchive.size()))}}});
    test::Reply reply = call({{"id", "c1"}, {"method", "assetsCloudInstall"}, {"args", {{"pack", "llm"}}}});
    ASSERT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(reply.value, (json{{"pack", "llm"}, {"dirs", {"llm"}}, {"version", "2.0"}}));
    // Unlike assetsInstall, this route leaves a record, with the version taken from the manifest.
    // The value_or turns a missing record into a failed comparison instead of a bad dereference.
    EXPECT_EQ(KivAssets::installedRecord("llm").value_or(json())["version"], "2.0");

    // The server is down now: the cached manifest still says where the archive is.
    serveManifest(503, json::object());
    reply = call({{"id", "c2"}, {"method", "assetsCloudInstall"}, {"args", {{"pack", "llm"}}}});
    EXPECT_TRUE(reply.ok) << reply.value;
}

TEST_F(DownloadBridgeTest, CloudInstallFailuresReplyWithTheirTexts) {
    serveManifest(500, json::object());
    test::Reply reply = call({{"id", "c3"}, {"method", "assetsCloudInstall"}, {"args", {{"pack", "llm"}}}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "服务器返回 HTTP 500");

    // The manifest itself is usable but lists only voice, so the lookup for llm finds no entry.
    serveManifest(200, {{"packs", {{{"id", "voice"}, {"url", archives_.url()}}}}});
    reply = call({{"id", "c4"}, {"method", "assetsCloudInstall"}, {"args", {{"pack", "llm"}}}});
    EXPECT_EQ(reply.value, "服务器上没有这个扩展包");

    // One byte more than the server sends. The checksum still matches, so the announced size alone
    // must make the install fail; the text gives received over expected bytes.
    const int64_t size = static_cast<int64_t>(kArchive.size()) + 1;
    serveManifest(200, {{"packs", {cloudEntry(size)}}});
    reply = call({{"id", "c5"}, {"method", "assetsCloudInstall"}, {"args", {{"pack", "llm"}}}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "下载不完整（" + std::to_string(kArchive.size()) + "/" + std::to_string(size) + " 字节），请重试");
    // A failed install must not leave a pack folder that could pass for an installed one.
    EXPECT_FALSE(std::filesystem::exists(externalRootPath() + "/llm"));
}

TEST_F(DownloadBridgeTest, CancelMakesTheStartingCallFail) {
    // Small, delayed chunks stretch the download so that the cancel arrives while it is still
    // running.
    archives_.setBehaviour({.chunkBytes = 8 * 1024, .chunkDelay = 20ms});
    // Sent directly because call() would block until the reply, leaving no moment to cancel.
    page_.bridge->didReceive(json({{"id", "x1"}, {"method", "assetsInstall"}, {"args", {{"pack", "llm"}, {"url", archives_.url()}}}}).dump());
    // A first progress event shows that the transfer has begun; cancelling earlier would test
    // something else.
    ASSERT_TRUE(test::pumpUntil([&] { return !progressEvents().empty(); }));
    page_.bridge->didReceive(R"({"id":"x2","method":"assetsCancel"})");
    std::optional<test::Reply> reply;
    ASSERT_TRUE(test::pumpUntil([&] {
        for (const auto& script : page_.texts())
            if (auto parsed = test::parseReply(script)) reply = parsed;
        return reply.has_value();
    }));
    EXPECT_EQ(reply->id, "x1") << "assetsCancel answers nothing";
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, "已取消下载");
    // Cancelling keeps the part already downloaded on disk.
    EXPECT_TRUE(std::filesystem::exists(externalRootPath() + "/.resume-llm.part"));
}

}  // namespace
}  // namespace kiv
