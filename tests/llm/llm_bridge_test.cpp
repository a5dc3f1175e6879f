#include <sys/stat.h>

#include "llm/kiv_llm.h"
#include "packs/pack_roots.h"
#include "support/bridge_fixture.h"

namespace kiv {
namespace {

using LlmBridgeTest = test::PackRoots;

TEST_F(LlmBridgeTest, StatusRepliesWithTheSharedManagersStatus) {
    std::string program = putExternal("llm/bin/llama-server", "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    putExternal("llm/models/qwen1_5-0_5b-chat-q4_k_m.gguf", "gguf");

    test::Page page;
    ASSERT_TRUE(page.sendAndWait(R"({"id":"s1","method":"llmStatus","args":{}})", 1));
    auto reply = test::parseReply((*page.scripts)[0].text);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, "s1");
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->value, KivLlm::shared().status());
    EXPECT_EQ(reply->value["available"], true);
    EXPECT_EQ(reply->value["models"][0]["id"], "qwen1_5-0_5b");
    EXPECT_EQ(reply->value["running"], false);
}

TEST_F(LlmBridgeTest, StatusWithoutIdSendsNothing) {
    test::Page page;
    page.bridge->didReceive(R"({"method":"llmStatus"})");
    ASSERT_TRUE(page.sendAndWait(R"({"id":"s2","method":"llmStatus"})", 1));
    test::pumpFor(std::chrono::milliseconds(20));
    ASSERT_EQ(page.scripts->size(), 1u);
    EXPECT_EQ(test::parseReply((*page.scripts)[0].text)->id, "s2");
}

}  // namespace
}  // namespace kiv
