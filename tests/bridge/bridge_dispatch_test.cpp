/*
 * Checks what one message body from the page leads to: a reply script, a log line, a posted
 * notification or nothing. Tests of the wired methods send bodies through a page's bridge with
 * scriptsFor, while the others fill a BridgeTable of their own and call dispatchBridgeMessage
 * directly. Replies arrive later as scripts on the page, so a test has to pump the main loop
 * before it reads them. Silence is shown either by a later probe call that has been answered or by
 * pumping a little longer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "bridge/bridge_dispatch.h"
#include "bridge/shell_bridge_methods.h"
#include "support/bridge_fixture.h"
#include "common/json.h"
#include "common/notification_center.h"
#include "support/test_support.h"

namespace kiv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Sends the bodies, then a probe call, and returns every script delivered before the probe's
// reply: the probe proves the earlier messages had their chance to answer.
std::vector<std::string> scriptsFor(test::Page& page, const std::vector<std::string>& bodies) {
    // Bodies go in first and the probe last; the method relies on replies coming back in sending
    // order.
    for (const auto& body : bodies) page.bridge->didReceive(body);
    page.bridge->didReceive(R"({"id":"probe","method":"probe-unknown"})");
    EXPECT_TRUE(test::pumpUntil([&] {
        // A script that isn't a reply parses to nothing and is replaced by an empty Reply, whose
        // id doesn't match, so the wait goes on.
        return !page.scripts->empty() && test::parseReply(page.scripts->back().text).value_or(test::Reply{}).id == "probe";
    }));
    auto texts = page.texts();
    // Drops the probe's own reply, leaving an empty list when the bodies were met with silence.
    texts.pop_back();
    return texts;
}

// Builds the exact script expected for a reply. Tests compare it whole, so a mistake in quoting an
// id or value shows up as well as a wrong answer.
std::string finish(const std::string& id, bool ok, const json& value) {
    return "window.__kivFinish && window.__kivFinish(" + jsString(id) + ", " + (ok ? "true" : "false") + ", " +
           jsLiteral(value) + ");";
}

TEST(BridgeDispatchTest, UnknownMethodsWithAnIdAreAnsweredNotOk) {
    struct Case {
        std::string body;
        std::string id;
        std::string text;
    };
    // Names match exactly, so JLOG isn't jlog. A missing method and one that isn't a string both
    // read as the empty name, hence the same text for r3, r4 and r5. The last row sends quotes, a
    // newline and a backslash through the reply's quoting.
    const Case cases[] = {
        {R"({"id":"r1","method":"noSuchThing","args":{}})", "r1", "未知方法 noSuchThing"},
        {R"({"id":"r2","method":"JLOG"})", "r2", "未知方法 JLOG"},
        {R"({"id":"r3","method":""})", "r3", "未知方法 "},
        {R"({"id":"r4"})", "r4", "未知方法 "},
        {R"({"id":"r5","method":42})", "r5", "未知方法 "},
        {R"({"id":"r\"6\n","method":"a\"b\\c"})", "r\"6\n", "未知方法 a\"b\\c"},
    };
    for (const auto& c : cases) {
        test::Page page;
        EXPECT_EQ(scriptsFor(page, {c.body}), std::vector<std::string>{finish(c.id, false, c.text)}) << c.body;
    }
}

TEST(BridgeDispatchTest, MessagesWithoutAStringIdGetNoAnswer) {
    test::Page page;
    test::LogCapture log;
    // A number, null or array as id counts as no id, because the page could not match a reply to a
    // call. The last body names a real method, to show that the silence isn't limited to unknown
    // ones.
    EXPECT_TRUE(scriptsFor(page, {
                                     R"({"method":"noSuchThing","args":{}})",
                                     R"({"id":7,"method":"noSuchThing"})",
                                     R"({"id":null,"method":"noSuchThing"})",
                                     R"({"id":["r1"],"method":"noSuchThing"})",
                                     R"({"method":"miniWindow","args":{"on":true}})",
                                 })
                    .empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST(BridgeDispatchTest, BodiesThatAreNotJsonObjectsAreIgnoredSilently) {
    test::Page page;
    test::LogCapture log;
    // Includes a JSON object wrapped in a string, which must not be unpacked, a complete object
    // with text after it, and a raw 0xFF byte, which isn't valid UTF-8. The id in several of them
    // must not draw a reply.
    EXPECT_TRUE(scriptsFor(page, {
                                     R"([{"id":"r1","method":"x"}])",
                                     "5",
                                     R"("{\"id\":\"r1\",\"method\":\"x\"}")",
                                     "null",
                                     "",
                                     "not json",
                                     R"({"id":"r1","method":"x")",
                                     R"({"id":"r1","method":"x"} trailing)",
                                     "{\"id\":\"r1\",\"method\":\"\xff\"}",
                                 })
                    .empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST(BridgeDispatchTest, JlogWritesThePageLineAndNeverReplies) {
    struct Case {
        std::string args;
        std::string line;
    };
    // A msg that is missing or not a string still writes a line, with nothing after the tag. In
    // the second row half a surrogate pair can't be written as UTF-8, so U+FFFD, the bytes EF BF
    // BD, takes its place.
    const Case cases[] = {
        {R"({"msg":"JS错误: boom @app.js:3"})", "[JS] JS错误: boom @app.js:3"},
        {R"({"msg":"cut \ud83d"})", "[JS] cut \xEF\xBF\xBD"},
        {R"({})", "[JS] "},
        {R"({"msg":5})", "[JS] "},
        {R"({"msg":null})", "[JS] "},
        {R"(["msg"])", "[JS] "},
        {R"("msg")", "[JS] "},
    };
    for (const auto& c : cases) {
        test::Page page;
        test::LogCapture log;
        // The call carries an id, yet the list must be empty: jlog doesn't reply even when it
        // could.
        EXPECT_TRUE(scriptsFor(page, {R"({"id":"r1","method":"jlog","args":)" + c.args + "}"}).empty());
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line}) << c.args;
    }
    test::Page page;
    test::LogCapture log;
    // Neither id nor args: the handler still gets an object to look in and logs an empty message.
    scriptsFor(page, {R"({"method":"jlog"})"});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[JS] "});
}

TEST(BridgeDispatchTest, WindowCommandsPostTheirArgsWithTheSourceTag) {
    struct Case {
        const char* method;
        const char* notification;
    };
    const Case cases[] = {
        {"browserOpen", kivBrowserOpen}, {"browser", kivBrowser}, {"miniWindow", kivMiniWindow},
        {"alwaysOnTop", kivAlwaysTop},   {"chrome", kivChrome},
    };
    BridgeTable table;
    for (const auto& c : cases) addWindowCommand(table, c.method, c.notification);
    for (const auto& c : cases) {
        // Shared with the observer, which may stay registered after this pass of the loop; a
        // captured reference to a local could then dangle.
        auto seen = std::make_shared<std::vector<Notification>>();
        NotificationCenter::shared().addObserver(c.notification, NotificationCenter::Delivery::PostingThread,
                                                 [seen](const Notification& n) { seen->push_back(n); });
        test::Page mini("mini");
        // The page claims src "main" although it is the mini page. The bridge's own tag has to
        // win, or one page could pass for another.
        const json args = {{"op", "frame"}, {"rect", {{"x", 1}}}, {"on", true}, {"src", "main"}};
        // Object args, array args and no args. The last two must post just the tag, since args
        // that aren't an object count as empty.
        for (const auto& body : {json{{"id", "r1"}, {"method", c.method}, {"args", args}}.dump(),
                                 json{{"method", c.method}, {"args", json::array({1})}}.dump(),
                                 json{{"method", c.method}}.dump()})
            dispatchBridgeMessage(*mini.bridge, body, table);
        // Time for a wrong reply to arrive, as the first body has an id and could have been
        // answered.
        test::pumpFor(20ms);
        EXPECT_TRUE(mini.texts().empty()) << c.method << " answers nothing";
        auto expected = args;
        expected["src"] = "mini";
        // Stops here on a wrong count, because the next lines index the vector.
        ASSERT_EQ(seen->size(), 3u) << c.method;
        EXPECT_EQ((*seen)[0].userInfo, expected);
        EXPECT_EQ((*seen)[1].userInfo, (json{{"src", "mini"}}));
        EXPECT_EQ((*seen)[2].userInfo, (json{{"src", "mini"}}));
    }
}

TEST(BridgeDispatchTest, ArgsThatAreNotAnObjectReachTheHandlerAsAnEmptyObject) {
    BridgeTable table;
    std::vector<json> seen;
    table.add("probe", [&](const BridgeRequest& r) {
        seen.push_back(r.args);
        // Reads two absent keys, so the reply shows the defaults: "" for w and the given 60 for
        // size.
        r.bridge.reply(r.id, true, json{{"w", kiv::json::getString(r.args, "w")}, {"size", kiv::json::getInt(r.args, "size", 60)}});
    });
    test::Page page;
    for (const char* args : {R"([1,2])", R"("text")", "7", "null"})
        dispatchBridgeMessage(*page.bridge, std::string(R"({"id":"r1","method":"probe","args":)") + args + "}", table);
    dispatchBridgeMessage(*page.bridge, R"({"id":"r1","method":"probe"})", table);
    // Four bodies with unsuitable args and one without any make five replies.
    ASSERT_TRUE(test::pumpUntil([&] { return page.scripts->size() == 5; }));
    EXPECT_EQ(seen, std::vector<json>(5, json::object()));
    for (const auto& s : *page.scripts) EXPECT_EQ(s.text, finish("r1", true, json{{"w", ""}, {"size", 60}}));
}

TEST(BridgeDispatchTest, AFailingHandlerStillSettlesTheCall) {
    BridgeTable table;
    table.add("explode", [](const BridgeRequest&) { throw std::runtime_error("disk gone"); });
    // Throws from the JSON library, as args is an empty object without that key; any standard
    // exception has to be treated like the one from explode.
    table.add("badType", [](const BridgeRequest& r) { (void)r.args.at("missing").get<std::string>(); });
    test::Page page;
    test::LogCapture log;
    dispatchBridgeMessage(*page.bridge, R"({"id":"r1","method":"explode"})", table);
    // No id, so the failure reaches the log but no reply goes out. That is why three calls give
    // two replies and three log lines.
    dispatchBridgeMessage(*page.bridge, R"({"method":"explode"})", table);
    dispatchBridgeMessage(*page.bridge, R"({"id":"r2","method":"badType"})", table);
    ASSERT_TRUE(test::pumpUntil([&] { return page.scripts->size() == 2; }));
    test::pumpFor(20ms);
    // The page gets one general text for both failures, while the cause, such as "disk gone", goes
    // to the log.
    EXPECT_EQ(page.texts(), (std::vector<std::string>{finish("r1", false, "原生端错误"), finish("r2", false, "原生端错误")}));
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0], "[KivBridge] explode failed: disk gone");
}

TEST(BridgeTableDeathTest, AddingAMethodTwiceAborts) {
    BridgeTable table;
    table.add("twice", [](const BridgeRequest&) {});
    // The statement runs in a child process that must abort with this text on stderr, so the table
    // in the test's own process keeps its single entry.
    EXPECT_DEATH(table.add("twice", [](const BridgeRequest&) {}), "registered twice");
}

}  // namespace
}  // namespace kiv
