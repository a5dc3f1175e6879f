/*
 * Checks the secret that page messages must carry: its form, its exact comparison, and what the
 * bridge does with messages that lack it. Messages enter through didReceiveScriptMessage, and the
 * outcome is read from the page's recorded scripts and the captured log lines. An unknown method
 * is still answered when the secret is right, so noSuchMethod shows acceptance without any side
 * effect.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "bridge/run_secret.h"
#include "support/bridge_fixture.h"
#include "support/test_support.h"

namespace kiv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kDropLine = "[KivBridge] 已丢弃不带本次运行凭据的消息（来自非内核页面？本页不再重复记录）";

// Compares whole lines, so a drop line with anything added to it would not be counted.
size_t dropLines(const test::LogCapture& log) {
    size_t n = 0;
    for (const auto& line : log.lines()) n += line == kDropLine;
    return n;
}

TEST(RunSecretTest, IsLongRandomHexAndComparedExactly) {
    const std::string& secret = bridgeRunSecret();
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(&secret, &bridgeRunSecret()) << "one secret for the whole run";
    EXPECT_TRUE(isBridgeRunSecret(secret));
    // Only the last character changes, and to another hex digit, so a comparison that stops early
    // would be caught.
    std::string flipped = secret;
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    for (const std::string& wrong : {std::string(), secret.substr(0, 63), secret + "0", flipped, std::string(64, '0')})
        EXPECT_FALSE(isBridgeRunSecret(wrong)) << wrong;
}

// Only messages with the run's secret are answered or acted on; the rest leave no reply, no
// effect and one log line per page load, which never holds the secret.
TEST(RunSecretTest, MessagesWithoutTheSecretAreDroppedAndLoggedOncePerPageLoad) {
    test::Page page;
    test::LogCapture log;
    const std::string& secret = bridgeRunSecret();
    std::string flipped = secret;
    flipped[0] = flipped[0] == 'a' ? 'b' : 'a';
    // Besides absent, altered and empty secrets, the list has the right one wrapped in an array
    // and the right one inside args; neither place counts.
    const std::vector<json> unsecret = {
        {{"id", "r1"}, {"method", "noSuchMethod"}, {"args", json::object()}},
        {{"id", "r2"}, {"method", "noSuchMethod"}, {"secret", flipped}},
        {{"id", "r3"}, {"method", "noSuchMethod"}, {"secret", ""}},
        {{"id", "r4"}, {"method", "noSuchMethod"}, {"secret", json::array({secret})}},
        {{"id", "r5"}, {"method", "noSuchMethod"}, {"args", {{"secret", secret}}}},
        {{"method", "jlog"}, {"args", {{"msg", "from a foreign frame"}}}},
        {{"method", "alwaysOnTop"}, {"args", {{"on", true}}}},
    };
    for (const auto& message : unsecret) page.bridge->didReceiveScriptMessage(message.dump());
    page.bridge->didReceiveScriptMessage(R"(["not", "an object"])");
    // The page script appends the secret to what the kernel posts itself: the last one counts.
    page.bridge->didReceiveScriptMessage(R"({"id":"r6","method":"noSuchMethod","secret":")" + secret +
                                         R"(","secret":"guess"})");
    // r6 ends with "guess" and is dropped, while this message ends with the real secret and is
    // answered.
    page.bridge->didReceiveScriptMessage(R"({"id":"ok","method":"noSuchMethod","secret":"guess","secret":")" +
                                         secret + R"("})");
    ASSERT_TRUE(test::pumpUntil([&] { return !page.scripts->empty(); }));
    test::pumpFor(30ms);
    ASSERT_EQ(page.scripts->size(), 1u) << "only the message with the secret is answered";
    EXPECT_EQ(test::parseReply(page.scripts->front().text)->id, "ok");
    EXPECT_FALSE(log.contains("[JS] from a foreign frame"));
    // Nine bodies went unanswered, seven from the list, the array and r6, yet they share one line.
    EXPECT_EQ(dropLines(log), 1u);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;

    // A page load allows one more drop line, so the two drops below raise the count from 1 to 2,
    // not to 3.
    page.bridge->pageLoadStarted();
    page.bridge->didReceiveScriptMessage(unsecret[0].dump());
    page.bridge->didReceiveScriptMessage(unsecret[1].dump());
    EXPECT_EQ(dropLines(log), 2u) << "a new page load logs its first drop again";
}

}  // namespace
}  // namespace kiv
