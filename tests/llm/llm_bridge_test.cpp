#include <sys/stat.h>

#include "llm/kiv_llm.h"
#include "llm/model_servers.h"
#include "packs/pack_roots.h"
#include "support/bridge_fixture.h"

namespace kiv {
namespace {

using LlmBridgeTest = test::PackRoots;

TEST_F(LlmBridgeTest, StatusRepliesWithTheSharedManagersStatus) {
    // Availability needs an executable program beside the weights, hence the chmod; the script is
    // not launched here.
    std::string program = putExternal("llm/bin/llama-server", "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    putExternal("llm/models/qwen1_5-0_5b-chat-q4_k_m.gguf", "gguf");

    test::Page page;
    ASSERT_TRUE(page.sendAndWait(R"({"id":"s1","method":"llmStatus","args":{}})", 1));
    auto reply = test::parseReply((*page.scripts)[0].text);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, "s1");
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->value, test::shellServices().llm.status());
    EXPECT_EQ(reply->value["available"], true);
    EXPECT_EQ(reply->value["models"][0]["id"], "qwen1_5-0_5b");
    EXPECT_EQ(reply->value["running"], false);
}

TEST_F(LlmBridgeTest, StatusWithoutIdSendsNothing) {
    test::Page page;
    // A call without an id gets no reply. The s2 call after it gives the test something to wait
    // for, and the short pump lets a late stray reply show up before the count is checked.
    page.bridge->didReceive(R"({"method":"llmStatus"})");
    ASSERT_TRUE(page.sendAndWait(R"({"id":"s2","method":"llmStatus"})", 1));
    test::pumpFor(std::chrono::milliseconds(20));
    ASSERT_EQ(page.scripts->size(), 1u);
    EXPECT_EQ(test::parseReply((*page.scripts)[0].text)->id, "s2");
}

// Starts go through the shared manager, as the page's do.
class LlmStartTest : public test::ModelServers {
protected:
    // ModelServers shuts down its own managers and not the shared one. The processes must be gone
    // before the base class removes their folders.
    void TearDown() override {
        test::shellServices().llm.stop(true);
        for (const auto& launch : launches()) test::pumpUntil([&] { return !test::processAlive(launch.pid); });
        ModelServers::TearDown();
    }
    static std::optional<test::Reply> replyTo(const test::Page& page, const std::string& id) {
        for (const auto& script : *page.scripts) {
            auto reply = test::parseReply(script.text);
            if (reply && reply->id == id) return reply;
        }
        return std::nullopt;
    }
    // On a timeout this records a failure naming the id and returns an empty Reply, so the caller
    // never dereferences an empty optional.
    static test::Reply awaitReply(const test::Page& page, const std::string& id) {
        EXPECT_TRUE(test::pumpUntil([&] { return replyTo(page, id).has_value(); }, std::chrono::seconds(30))) << id;
        return replyTo(page, id).value_or(test::Reply{});
    }
};

TEST_F(LlmStartTest, StartRepliesOnceHealthyWhileStatusStaysAnswerableAndStopEndsIt) {
    putModel("qwen1_5-0_5b", "boot_ms=700");
    test::Page page;
    page.bridge->didReceive(R"({"id":"start","method":"llmStart","args":{"model":"qwen1_5-0_5b"}})");
    // Once the launch shows in the log the server still has most of its 700 ms boot ahead, so the
    // status call lands during the load.
    ASSERT_TRUE(test::pumpUntil([&] { return launches().size() == 1; }));
    page.bridge->didReceive(R"({"id":"status","method":"llmStatus"})");

    auto started = awaitReply(page, "start");
    ASSERT_TRUE(started.ok) << started.value;
    // The status asked during the load was answered before the start, and saw no server yet.
    ASSERT_EQ(test::parseReply((*page.scripts)[0].text)->id, "status");
    EXPECT_EQ(test::parseReply((*page.scripts)[0].text)->value["running"], false);
    const int port = started.value["port"];
    EXPECT_EQ(started.value["base"], "http://127.0.0.1:" + std::to_string(port) + "/v1");
    EXPECT_EQ(started.value["model"], "qwen1_5-0_5b");
    EXPECT_EQ(started.value["kind"], "chat");
    EXPECT_EQ(started.value["reused"], false);
    EXPECT_GE(started.value["ms"].get<int>(), 700);

    page.bridge->didReceive(R"({"id":"again","method":"llmStart","args":{"model":"qwen1_5-0_5b"}})");
    EXPECT_EQ(awaitReply(page, "again").value["reused"], true);

    // Without an id the stop must add no script, so the count taken here has to hold after the
    // process has died.
    size_t before = page.scripts->size();
    page.bridge->didReceive(R"({"method":"llmStop"})");
    EXPECT_EQ(test::shellServices().llm.status()["running"], false);
    EXPECT_TRUE(test::pumpUntil([&] { return !test::processAlive(launches()[0].pid); }));
    EXPECT_EQ(page.scripts->size(), before);
    // The stop does not wait for the disk; the state file goes soon after.
    EXPECT_TRUE(test::pumpUntil([&] { return !stateFile(); }));
}

TEST_F(LlmStartTest, FailuresAreNotOkRepliesWithTheirTextAndAModelOfAnotherTypeIsNone) {
    test::Page page;
    page.bridge->didReceive(R"({"id":"none","method":"llmStart","args":{"model":"qwen1_5-0_5b"}})");
    auto missing = awaitReply(page, "none");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "这个安装包里没有内置模型文件");

    putModel("qwen1_5-1_8b");
    putModel("bge-small-zh");
    // The model is an array, not a string, so it counts as no model named and the installed chat
    // model is started. Using the array's content would have given bge-small-zh.
    page.bridge->didReceive(R"({"id":"odd","method":"llmStart","args":{"model":["bge-small-zh"]}})");
    auto odd = awaitReply(page, "odd");
    ASSERT_TRUE(odd.ok) << odd.value;
    EXPECT_EQ(odd.value["model"], "qwen1_5-1_8b");
}

}  // namespace
}  // namespace kiv
