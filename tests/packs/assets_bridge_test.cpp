#include <filesystem>

#include "common/settings.h"
#include "packs/kiv_assets.h"
#include "packs/pack_roots.h"
#include "support/bridge_fixture.h"
#include "platform/desktop.h"

namespace kiv {
namespace {

using nlohmann::json;

class AssetsBridgeTest : public test::PackRoots {
protected:
    void SetUp() override {
        PackRoots::SetUp();
        platform::setDesktopOpener([this](const std::string& uri) { opened_.push_back(uri); });
    }
    void TearDown() override {
        platform::setDesktopOpener(nullptr);
        PackRoots::TearDown();
    }

    // A notify-style message answers nothing: the reply to a later call is the only script.
    void expectNoReplyTo(const std::string& message) {
        ASSERT_TRUE(page_.sendAndWait(message, 0));
        ASSERT_TRUE(page_.sendAndWait(R"({"id":"probe","method":"assetsList"})", 1));
        test::pumpFor(std::chrono::milliseconds(20));
        ASSERT_EQ(page_.scripts->size(), 1u);
        EXPECT_EQ(test::parseReply((*page_.scripts)[0].text)->id, "probe");
        page_.scripts->clear();
    }

    test::Page page_;
    std::vector<std::string> opened_;
};

TEST_F(AssetsBridgeTest, ListRepliesWithTheListing) {
    putExternal("llm/bin/llama-server");
    ASSERT_TRUE(page_.sendAndWait(R"({"id":"r1","method":"assetsList","args":{}})", 1));
    auto reply = test::parseReply((*page_.scripts)[0].text);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, "r1");
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->value, KivAssets::list());
    EXPECT_EQ(reply->value["packs"][1]["installed"], true);
}

TEST_F(AssetsBridgeTest, SetUrlStoresTheAddressWithoutReplying) {
    expectNoReplyTo(R"({"id":"r2","method":"assetsSetUrl","args":{"pack":"llm","url":"  https://example.org/llm.zip \n"}})");
    EXPECT_EQ(Settings::shared().get("assetURL.llm"), "https://example.org/llm.zip");
    expectNoReplyTo(R"({"method":"assetsSetUrl","args":{"pack":"llm","url":42}})");
    EXPECT_FALSE(Settings::shared().get("assetURL.llm"));  // a non-string address reads as ""
}

TEST_F(AssetsBridgeTest, SetUrlIgnoresPacksOutsideTheTable) {
    Settings::shared().set("assetURL.voice", "https://example.org/voice.zip");
    expectNoReplyTo(R"({"id":"r3","method":"assetsSetUrl","args":{"pack":"Voice","url":"https://evil.example/"}})");
    expectNoReplyTo(R"({"id":"r4","method":"assetsSetUrl","args":{"url":"https://evil.example/"}})");
    EXPECT_EQ(Settings::shared().get("assetURL.voice"), "https://example.org/voice.zip");
    EXPECT_FALSE(Settings::shared().get("assetURL.Voice"));
    EXPECT_FALSE(Settings::shared().get("assetURL.llm"));
}

TEST_F(AssetsBridgeTest, RevealCreatesTheRootAndOpensIt) {
    ASSERT_FALSE(std::filesystem::exists(externalRootPath()));
    expectNoReplyTo(R"({"id":"r5","method":"assetsReveal"})");
    EXPECT_TRUE(std::filesystem::is_directory(externalRootPath()));
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], "file://" + externalRootPath());
}

}  // namespace
}  // namespace kiv
