/*
 * Drives the asset messages that a page sends to the bridge as JSON and checks the scripts that
 * come back as replies. Pack roots come from the shared fixture, while the desktop opener and the
 * file chooser are replaced by recorders that the tests read afterwards. Two helpers carry much of
 * the work: one expects exactly one reply, the other shows that a message gave none by sending a
 * probe after it. Replies arrive while the main loop is pumped, so the script list has to be read
 * after that.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>

#include "common/settings.h"
#include "common/unique_fd.h"
#include "packs/kiv_assets.h"
#include "packs/pack_roots.h"
#include "support/bridge_fixture.h"
#include "platform/desktop.h"
#include "support/scripted_panels.h"
#include "support/zip_builder.h"

namespace kiv {
namespace {

using nlohmann::json;

class AssetsBridgeTest : public test::PackRoots {
protected:
    void SetUp() override {
        PackRoots::SetUp();
        // The opener captures this, so TearDown has to remove it before the fixture is destroyed.
        platform::setDesktopOpener([this](const std::string& uri) { opened_.push_back(uri); });
        platform::setPanels(panels_);
    }
    void TearDown() override {
        platform::setPanels(nullptr);
        platform::setDesktopOpener(nullptr);
        PackRoots::TearDown();
    }

    // The one reply to a call, once it came.
    test::Reply call(const json& message) {
        page_.scripts->clear();
        EXPECT_TRUE(page_.sendAndWait(message.dump(), 1)) << message.dump();
        // Waits a little longer than needed, so that a wrong second reply would show up in the
        // count.
        test::pumpFor(std::chrono::milliseconds(20));
        EXPECT_EQ(page_.scripts->size(), 1u);
        auto reply = page_.scripts->empty() ? std::nullopt : test::parseReply((*page_.scripts)[0].text);
        EXPECT_TRUE(reply);
        // After a failed expectation an empty reply lets the test go on without reading an empty
        // optional.
        return reply.value_or(test::Reply{});
    }

    // A notify-style message answers nothing: the reply to a later call is the only script.
    void expectNoReplyTo(const std::string& message) {
        // Expects an empty script list on entry. The assertions in here end the helper, not the
        // test that called it.
        ASSERT_TRUE(page_.sendAndWait(message, 0));
        ASSERT_TRUE(page_.sendAndWait(R"({"id":"probe","method":"assetsList"})", 1));
        test::pumpFor(std::chrono::milliseconds(20));
        ASSERT_EQ(page_.scripts->size(), 1u);
        EXPECT_EQ(test::parseReply((*page_.scripts)[0].text)->id, "probe");
        page_.scripts->clear();
    }

    test::Page page_;
    std::vector<std::string> opened_;
    std::shared_ptr<test::ScriptedPanels> panels_ = std::make_shared<test::ScriptedPanels>();
    test::TempDir downloads_;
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

// The listing reads the pack folders and files, which may be slow to answer (a large tree, a
// network disk). Here the access code file is a pipe that gives nothing until the test lets
// it: a listing on the main thread would hold up every other call until then.
TEST_F(AssetsBridgeTest, OtherCallsAreAnsweredWhileAListingWaitsForTheDisk) {
    // Renamed over the pipe later; it holds the same code, so a reader gets code-1234 whichever of
    // the two it meets.
    const std::string credential = putExternal(".credential.plain", "code-1234");
    const std::string pipe = externalRootPath() + "/.credential";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The disk answers: a reader waiting on the pipe gets the code through it, later readers
    // find a plain file in its place. Safe to run twice.
    auto answer = [credential, pipe] {
        // Opened before the rename, after which the path names the plain file. On Linux, opening a
        // pipe for both reading and writing does not wait for a partner, and it counts as the
        // writer that a blocked reader needs. On a second run the rename fails and the write puts
        // the same nine bytes over themselves.
        UniqueFd pipeEnd(::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));  // lets a waiting open through
        ::rename(credential.c_str(), pipe.c_str());
        if (pipeEnd) (void)!::write(pipeEnd.get(), "code-1234", 9);
    };
    // Should the listing block this thread after all, the disk answers from elsewhere in time,
    // so that the test fails instead of hanging.
    std::promise<void> finished;
    // If an assertion returns early, the promise stays unset; the jthread's destructor then waits
    // until the 3 seconds are over, and answer() releases a listing that is still blocked.
    std::jthread rescue([answer, finished = finished.get_future()] {
        if (finished.wait_for(std::chrono::seconds(3)) == std::future_status::timeout) answer();
    });

    // The listing is sent first, so the order of the replies shows whether it held up the second
    // call.
    page_.bridge->didReceive(R"({"id":"list","method":"assetsList"})");
    page_.bridge->didReceive(R"({"id":"dir","method":"browserDirGet"})");
    ASSERT_TRUE(test::pumpUntil([&] { return !page_.scripts->empty(); }));
    test::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(test::parseReply((*page_.scripts)[0].text)->id, "dir");
    EXPECT_EQ(page_.scripts->size(), 1u) << "the listing answered before the disk did";

    answer();
    ASSERT_TRUE(test::pumpUntil([&] { return page_.scripts->size() >= 2; }));
    auto listing = test::parseReply(page_.scripts->back().text);
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->id, "list");
    // The hint shows the last four characters, here of code-1234.
    EXPECT_EQ(listing->value["codeHint"], "****1234");
    finished.set_value();
}

TEST_F(AssetsBridgeTest, SetUrlStoresTheAddressWithoutReplying) {
    // An id is given, yet no reply may come. The blanks and the line break around the address are
    // trimmed before it is stored.
    expectNoReplyTo(R"({"id":"r2","method":"assetsSetUrl","args":{"pack":"llm","url":"  https://example.org/llm.zip \n"}})");
    EXPECT_EQ(Settings::shared().get("assetURL.llm"), "https://example.org/llm.zip");
    expectNoReplyTo(R"({"method":"assetsSetUrl","args":{"pack":"llm","url":42}})");
    EXPECT_FALSE(Settings::shared().get("assetURL.llm"));  // a non-string address reads as ""
}

TEST_F(AssetsBridgeTest, SetUrlIgnoresPacksOutsideTheTable) {
    // Stored beforehand so the test can see it left alone: pack names are compared with case, and
    // Voice is not voice.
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

TEST_F(AssetsBridgeTest, PickInstallsTheChosenZip) {
    const std::string zip = downloads_.write("llm.zip", test::buildZip({test::ZipEntry::file("llm/bin/llama-server", "x")}));
    panels_->openAnswers.push_back({zip});
    test::Reply reply = call({{"id", "p1"}, {"method", "assetsPick"}, {"args", {{"pack", "llm"}}}});
    EXPECT_EQ(reply.id, "p1");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, (json{{"pack", "llm"}, {"dirs", {"llm"}}}));
    EXPECT_TRUE(KivAssets::isInstalled(*KivAssets::pack("llm")));

    ASSERT_EQ(panels_->calls.size(), 1u);
    const auto& panel = panels_->calls[0];
    EXPECT_EQ(panel.parent, page_.view);
    EXPECT_TRUE(panel.open.canChooseFiles);
    EXPECT_FALSE(panel.open.canChooseDirectories);
    EXPECT_FALSE(panel.open.allowsMultipleSelection);
    EXPECT_EQ(panel.open.fileTypes, std::vector<std::string>{"zip"});
    EXPECT_EQ(panel.open.message, "选择下载好的扩展包（zip）");
}

TEST_F(AssetsBridgeTest, PickFailuresReplyWithTheirTexts) {
    const std::string notZip = downloads_.write("page.zip", "<html>not found</html>");
    const std::string voiceZip = downloads_.write("voice.zip", test::buildZip({test::ZipEntry::file("aishell3/a", "a")}));
    // An empty list is a chooser closed without a choice; no list means that no chooser is
    // installed, and both count as cancelled. The voice archive unpacks but holds no llm folder,
    // and the unknown pack nope ends with that same text.
    struct Case {
        std::optional<std::vector<std::string>> answer;  // none: no chooser at all
        std::string pack;
        std::string text;
    } cases[] = {
        {std::vector<std::string>{}, "llm", "已取消"},
        {std::nullopt, "llm", "已取消"},
        {std::vector<std::string>{notZip}, "llm", "压缩包解不开，可能没下载完整或不是 zip"},
        {std::vector<std::string>{voiceZip}, "llm", "压缩包里没找到这个扩展包的目录（结构不对）"},
        {std::vector<std::string>{voiceZip}, "nope", "压缩包里没找到这个扩展包的目录（结构不对）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " for " + c.pack);
        // Set in every round, because the case without a chooser takes it away.
        platform::setPanels(c.answer ? panels_ : nullptr);
        if (c.answer) panels_->openAnswers.push_back(*c.answer);
        test::Reply reply = call({{"id", "p2"}, {"method", "assetsPick"}, {"args", {{"pack", c.pack}}}});
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, c.text);
    }
    EXPECT_FALSE(std::filesystem::exists(externalRootPath() + "/llm"));
}

TEST_F(AssetsBridgeTest, PickShowsNothingOnceTheBridgeIsGone) {
    page_.bridge->didReceive(R"({"id":"p3","method":"assetsPick","args":{"pack":"llm"}})");
    // The bridge goes before the main loop runs again, when the message has been received but its
    // chooser has not opened yet. Opening it later would show a panel whose answer has no page to
    // go to.
    page_.bridge.reset();
    test::pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(panels_->calls.empty());
    EXPECT_TRUE(page_.scripts->empty());
}

TEST_F(AssetsBridgeTest, RemoveRepliesWithTheRemovedFolders) {
    putExternal("aishell3/vits-aishell3.int8.onnx");
    putExternal("zipvoice/decoder.int8.onnx");
    // Saved by hand so that the removal has a record to clear along with the folders.
    KivAssets::saveInstalled({{"voice", {{"version", "1"}}}});
    test::Reply reply = call({{"id", "m1"}, {"method", "assetsRemove"}, {"args", {{"pack", "voice"}}}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, (json{{"pack", "voice"}, {"removed", {"aishell3", "zipvoice"}}}));
    EXPECT_EQ(KivAssets::readInstalled(), json::object());

    // A pack that is not a string reads as the empty name, which matches no pack: still a success,
    // with nothing removed.
    reply = call({{"id", "m2"}, {"method", "assetsRemove"}, {"args", {{"pack", 7}}}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, (json{{"pack", ""}, {"removed", json::array()}}));
}

}  // namespace
}  // namespace kiv
