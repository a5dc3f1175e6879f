// "assetsCloud" and "assetsSetServer" through the real dispatch table.
#include <gmock/gmock.h>

#include <filesystem>

#include "common/settings.h"
#include "packs/cloud_manifest.h"
#include "packs/kiv_assets.h"
#include "packs/manifest_url.h"
#include "packs/pack_roots.h"
#include "support/bridge_fixture.h"
#include "support/http_site.h"

namespace kiv {
namespace {

using nlohmann::json;

class CloudBridgeTest : public test::PackRoots {
protected:
    // Returns the one reply and starts from an empty script list, so it can be called several
    // times in one test.
    test::Reply call(const json& message) {
        page_.scripts->clear();
        EXPECT_TRUE(page_.sendAndWait(message.dump(), 1)) << message.dump();
        auto reply = page_.scripts->empty() ? std::nullopt : test::parseReply((*page_.scripts)[0].text);
        EXPECT_TRUE(reply);
        return reply.value_or(test::Reply{});
    }
    std::string cacheFile() const { return externalRootPath() + "/.manifest-cache.json"; }

    test::Page page_;
};

TEST_F(CloudBridgeTest, SetServerStoresWhatWasGivenAndClearsTheCache) {
    // Written first, so that its absence later shows that setting the server deleted it.
    putExternal(".manifest-cache.json", R"({"fetchedAt":1,"payload":"{\"packs\":[]}"})");
    // The address is stored trimmed, and the hint shows the last four of the code's twelve
    // characters: abcdef123456 gives ****3456.
    test::Reply reply = call({{"id", "s1"},
                              {"method", "assetsSetServer"},
                              {"args", {{"url", " https://mine.example/api/manifest \n"}, {"code", "abcdef123456"}}}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, (json{{"configured", true},
                                 {"server", "https://mine.example/api/manifest"},
                                 {"hasCode", true},
                                 {"codeHint", "****3456"}}));
    EXPECT_FALSE(std::filesystem::exists(cacheFile()));

    // No url and an empty code: both stay.
    reply = call({{"id", "s2"}, {"method", "assetsSetServer"}, {"args", {{"code", ""}}}});
    EXPECT_EQ(reply.value["server"], "https://mine.example/api/manifest");
    EXPECT_EQ(reply.value["codeHint"], "****3456");

    // A code of blanks deletes it; an empty address brings the default back.
    reply = call({{"id", "s3"}, {"method", "assetsSetServer"}, {"args", {{"url", ""}, {"code", "   "}}}});
    EXPECT_EQ(reply.value, (json{{"configured", true},
                                 {"server", std::string(KivAssets::defaultManifestURL)},
                                 {"hasCode", false},
                                 {"codeHint", ""}}));
    // The default is not written into the settings: the key is gone, and the reply fills the
    // address in.
    EXPECT_FALSE(Settings::shared().get("assetManifestURL"));

    // Values of other types count as absent.
    reply = call({{"id", "s4"}, {"method", "assetsSetServer"}, {"args", {{"url", 5}, {"code", true}}}});
    // The number 5 leaves the address as the step before left it, at the default.
    EXPECT_EQ(reply.value["server"], std::string(KivAssets::defaultManifestURL));
}

TEST_F(CloudBridgeTest, CloudAlwaysRepliesOkWithTheListing) {
    test::Upstream site;
    // The handler is in place before the site starts. It answers 500, so a fetch made by the calls
    // below meets a failing server.
    site.server.Get("/api/manifest", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("down", "text/plain");
    });
    site.start();
    Settings::shared().set("assetManifestURL", site.url("/api/manifest"));
    // Just the first value is a boolean; the string and the null must lead to the same reply.
    for (const json& force : {json(true), json("yes"), json(nullptr)}) {
        test::Reply reply = call({{"id", "c1"}, {"method", "assetsCloud"}, {"args", {{"force", force}}}});
        EXPECT_TRUE(reply.ok);
        // The failure travels inside the value, as a listing built without a manifest and with the
        // error text, while ok stays true.
        EXPECT_EQ(reply.value, KivAssets::cloudListing({std::nullopt, "服务器返回 HTTP 500", false}));
    }
}

}  // namespace
}  // namespace kiv
