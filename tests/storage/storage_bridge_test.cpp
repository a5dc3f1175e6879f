/*
 * Drives the bridge's storage methods the way a page does: a JSON message goes in, the main
 * context is pumped, and the script that comes back is parsed into a reply. The fixture supplies
 * one page and call(), which handles one message at a time. Outcomes are checked both in the reply
 * and on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_layout.h"
#include "server/kiv_http_server.h"
#include "support/bridge_fixture.h"

namespace kiv {
namespace {

class StorageBridge : public test::EngineLayout {
protected:
    std::optional<test::Reply> call(const std::string& message) {
        // sendAndWait() counts all scripts in the log, so one left from an earlier call would
        // satisfy the count of 1 at once.
        page_.scripts->clear();
        if (!page_.sendAndWait(message, 1)) return std::nullopt;
        EXPECT_EQ((*page_.scripts)[0].thread, std::this_thread::get_id());  // delivered on the main thread
        return test::parseReply((*page_.scripts)[0].text);
    }
    std::string importCopy() const {
        std::string copy = put(paths::join(appData(), "import/old.txt"), 64);
        setAge(copy, 3600);
        return copy;
    }
    test::Page page_;
};

TEST_F(StorageBridge, StatsAnswerWithTheSnapshotAtTheServersPort) {
    put(paths::join(appData(), "import/a.txt"), 64);
    auto reply = call(R"({"id":"s1","method":"storageStats"})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, "s1");
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->value["port"], test::shellServices().server.port());
    EXPECT_EQ(reply->value, KivStorage::snapshot(test::shellServices().server.port()));
    EXPECT_EQ(test::bytesOf(reply->value, "import"), 64);
}

TEST_F(StorageBridge, ClearTakesOnlyTheStringIds) {
    struct Case {
        const char* args;
        bool importCleared;
    };
    // Each args text is spliced into the message as raw JSON. In the first case 7 and null are
    // passed over and "import" still clears, freeing 64 bytes; the others clear nothing yet are
    // answered ok with freed 0.
    const Case cases[] = {
        {R"({"ids":["import",7,null]})", true},
        {R"({"ids":"import"})", false},
        {R"({})", false},
        {R"([])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string copy = importCopy();
        auto reply = call(std::string(R"({"id":"c1","method":"storageClear","args":)") + c.args + "}");
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->ok);
        EXPECT_EQ(std::filesystem::exists(copy), !c.importCleared);
        EXPECT_EQ(reply->value["freed"], c.importCleared ? 64 : 0);
        EXPECT_EQ(reply->value["items"].size(), 8u);
    }
}

TEST_F(StorageBridge, NoReplyAfterTheBridgeIsGone) {
    auto scripts = page_.scripts;
    std::string copy = importCopy();
    page_.bridge->didReceive(R"({"id":"late","method":"storageClear","args":{"ids":["import"]}})");
    page_.bridge->didReceive(R"({"id":"late2","method":"storageStats"})");
    page_.bridge.reset();
    // The clear still runs to its end; only its reply is dropped.
    ASSERT_TRUE(test::pumpUntil([&] { return !std::filesystem::exists(copy); }));
    // The missing file shows that the clear ran; the extra 300 ms give a late reply time to show
    // up in the log.
    test::pumpFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(scripts->empty());
}

}  // namespace
}  // namespace kiv
