// What status() reports for servers in the slots.
#include <signal.h>

#include "llm/model_servers.h"
#include "support/test_support.h"

namespace kiv {
namespace {

using nlohmann::json;

// Compares status() and runningModel() with servers really started in the slots. Every model is
// installed in SetUp(), so both slots count as available and a start gets exactly the model it
// names. The chat slot is mirrored at the top level of the status, while the embed slot appears
// only under its own key.
class SlotStatusTest : public test::ModelServers {
protected:
    void SetUp() override {
        ModelServers::SetUp();
        for (const auto& model : KivLlm::models()) putModel(model.id);
    }
    // Whole objects are compared, so a leftover "base" key in an idle slot would fail the check as
    // well.
    static json idleSlot() { return {{"available", true}, {"running", false}, {"model", ""}, {"port", 0}}; }
};

TEST_F(SlotStatusTest, RunningChatServerIsReportedInItsSlotAndAtTheTop) {
    KivLlm& llm = manager();
    auto started = start(llm, "qwen1_5-1_8b");
    ASSERT_TRUE(started.ok()) << *started.error;
    const int port = started.reply["port"];
    json chat = {{"available", true}, {"running", true}, {"model", "qwen1_5-1_8b"}, {"port", port},
                 {"base", "http://127.0.0.1:" + std::to_string(port) + "/v1"}};
    json status = llm.status();
    EXPECT_EQ(status["chat"], chat);
    for (const char* key : {"running", "model", "port", "base"}) EXPECT_EQ(status[key], chat[key]) << key;
    EXPECT_EQ(status["embed"], idleSlot());
    EXPECT_EQ(llm.runningModel(KivLlm::Kind::chat), "qwen1_5-1_8b");
    EXPECT_EQ(llm.runningModel(KivLlm::Kind::embed), "");
}

TEST_F(SlotStatusTest, EmbedServerStaysOutOfTheTopLevel) {
    KivLlm& llm = manager();
    auto started = start(llm, "bge-base-zh");
    ASSERT_TRUE(started.ok()) << *started.error;
    json status = llm.status();
    EXPECT_EQ(status["embed"]["base"], started.reply["base"]);
    EXPECT_EQ(status["embed"]["model"], "bge-base-zh");
    EXPECT_EQ(status["running"], false);
    // The top level keeps its idle values here although a server is running in the other slot.
    EXPECT_EQ(status["port"], 0);
    EXPECT_FALSE(status.contains("base"));
    EXPECT_EQ(llm.runningModel(KivLlm::Kind::embed), "bge-base-zh");
}

TEST_F(SlotStatusTest, AnEndedServerCountsAsNotRunningBeforeItsExitNotice) {
    KivLlm& llm = manager();
    ASSERT_TRUE(start(llm, "qwen1_5-0_5b").ok());
    ASSERT_EQ(llm.runningModel(KivLlm::Kind::chat), "qwen1_5-0_5b");
    // The pid is taken before the kill, and the wait below only sleeps: pumping could deliver the
    // exit notice and empty the slot.
    pid_t pid = launches().at(0).pid;
    ::kill(pid, SIGKILL);
    while (test::processAlive(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The main context has not run, so the entry is still in its slot.
    json status = llm.status();
    // The status must therefore look at the process itself and not just at the entry.
    EXPECT_EQ(status["chat"], idleSlot());
    EXPECT_EQ(status["running"], false);
    EXPECT_FALSE(status.contains("base"));
    EXPECT_EQ(llm.runningModel(KivLlm::Kind::chat), "");
}

}  // namespace
}  // namespace kiv
