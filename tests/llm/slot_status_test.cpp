#include <memory>

#include "llm/kiv_llm.h"
#include "llm/spawned_process.h"
#include "packs/pack_roots.h"

namespace kiv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class SlotStatusTest : public test::PackRoots {
protected:
    void SetUp() override {
        PackRoots::SetUp();
        test::installFakeServer(externalRootPath());
        for (const auto& model : KivLlm::models()) putExternal("llm/models/" + model.file, "gguf");
    }
    static KivLlm::Model model(const std::string& id) {
        for (const auto& m : KivLlm::models())
            if (m.id == id) return m;
        return {};
    }
    static std::shared_ptr<test::SpawnedProcess> sleeper() {
        auto proc = std::make_shared<test::SpawnedProcess>(std::vector<std::string>{"/bin/sleep", "30"});
        EXPECT_GT(proc->pid(), 0);
        return proc;
    }
};

TEST_F(SlotStatusTest, RunningChatServerIsReportedInItsSlotAndAtTheTop) {
    KivLlm llm;
    llm.recordRun({sleeper(), model("qwen1_5-1_8b"), 49310, std::chrono::steady_clock::now()});
    json chat = {{"available", true}, {"running", true}, {"model", "qwen1_5-1_8b"}, {"port", 49310},
                 {"base", "http://127.0.0.1:49310/v1"}};
    json status = llm.status();
    EXPECT_EQ(status["chat"], chat);
    for (const char* key : {"running", "model", "port", "base"}) EXPECT_EQ(status[key], chat[key]) << key;
    EXPECT_EQ(status["embed"], (json{{"available", true}, {"running", false}, {"model", ""}, {"port", 0}}));
    EXPECT_EQ(llm.runningModel(KivLlm::Kind::chat), "qwen1_5-1_8b");
    EXPECT_EQ(llm.runningModel(KivLlm::Kind::embed), "");
}

TEST_F(SlotStatusTest, EmbedServerStaysOutOfTheTopLevel) {
    KivLlm llm;
    llm.recordRun({sleeper(), model("bge-base-zh"), 49351, std::chrono::steady_clock::now()});
    json status = llm.status();
    EXPECT_EQ(status["embed"]["base"], "http://127.0.0.1:49351/v1");
    EXPECT_EQ(status["embed"]["model"], "bge-base-zh");
    EXPECT_EQ(status["running"], false);
    EXPECT_EQ(status["port"], 0);
    EXPECT_FALSE(status.contains("base"));
    EXPECT_EQ(llm.runningModel(KivLlm::Kind::embed), "bge-base-zh");
}

TEST_F(SlotStatusTest, AnEndedServerCountsAsNotRunning) {
    KivLlm llm;
    auto proc = sleeper();
    llm.recordRun({proc, model("qwen1_5-0_5b"), 49310, std::chrono::steady_clock::now()});
    ASSERT_EQ(llm.runningModel(KivLlm::Kind::chat), "qwen1_5-0_5b");
    ::kill(proc->pid(), SIGKILL);
    ASSERT_TRUE(proc->waitExit(5s));
    json status = llm.status();
    EXPECT_EQ(status["chat"], (json{{"available", true}, {"running", false}, {"model", ""}, {"port", 0}}));
    EXPECT_EQ(status["running"], false);
    EXPECT_FALSE(status.contains("base"));
    EXPECT_EQ(llm.runningModel(KivLlm::Kind::chat), "");
}

TEST_F(SlotStatusTest, ANewRunReplacesTheSlotsEntry) {
    KivLlm llm;
    llm.recordRun({sleeper(), model("qwen1_5-0_5b"), 49310, std::chrono::steady_clock::now()});
    llm.recordRun({sleeper(), model("qwen1_5-1_8b"), 49311, std::chrono::steady_clock::now()});
    EXPECT_EQ(llm.status()["chat"]["port"], 49311);
    EXPECT_EQ(llm.runningModel(KivLlm::Kind::chat), "qwen1_5-1_8b");
}

}  // namespace
}  // namespace kiv
