/*
 * Checks the way from KivBridge to the page and to the notification center. Replies and notifyJS
 * scripts are queued and run later on the main context, post sends a tagged notification, and a
 * kivTtsFinished notification becomes an onTtsDone script for the page that holds the utterance
 * id. The tests run the main context with pumpUntil or pumpFor and then read the scripts the page
 * recorded. Where nothing may arrive they pump for a fixed time, since an absence gives no event
 * to wait for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/bridge_fixture.h"
#include "common/notification_center.h"
#include "support/test_support.h"

namespace kiv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Notifications seen by an observer that stays registered after the test (observers are never
// removed), so it keeps its records in shared storage.
struct NotificationLog {
    std::shared_ptr<std::vector<Notification>> seen = std::make_shared<std::vector<Notification>>();
    explicit NotificationLog(const std::string& name) {
        // With PostingThread delivery the observer runs inside post, so a test can read the
        // records right after posting, without pumping.
        NotificationCenter::shared().addObserver(name, NotificationCenter::Delivery::PostingThread,
                                                 [seen = seen](const Notification& n) { seen->push_back(n); });
    }
};

TEST(KivBridgeTest, ReplyIsQueuedAndWrittenAsAGuardedFinishCall) {
    test::Page page;
    page.bridge->reply("r1", true, json{{"b", {1, "x", nullptr}}, {"a", true}});
    page.bridge->reply("r2", false, "失败了");
    EXPECT_TRUE(page.scripts->empty()) << "replies run later, also when sent from the main context";
    ASSERT_TRUE(test::pumpUntil([&] { return page.scripts->size() == 2; }));
    // The value's keys are written sorted, a before b, and the && guard makes the script do
    // nothing on a page that has not defined __kivFinish.
    EXPECT_EQ(page.texts(), (std::vector<std::string>{
                                R"(window.__kivFinish && window.__kivFinish("r1", true, {"a":true,"b":[1,"x",null]});)",
                                R"(window.__kivFinish && window.__kivFinish("r2", false, "失败了");)",
                            }));
}

TEST(KivBridgeTest, ReplyWithoutIdSendsNothing) {
    test::Page page;
    page.bridge->reply(std::nullopt, true, "value");
    // A reply that is never sent cannot be waited for, so this second script gives pumpUntil
    // something to see. The 20 ms afterwards leave time for a stray reply that comes behind it.
    page.bridge->notifyJS("marker();");
    ASSERT_TRUE(test::pumpUntil([&] { return !page.scripts->empty(); }));
    test::pumpFor(20ms);
    EXPECT_EQ(page.texts(), std::vector<std::string>{"marker();"});
}

TEST(KivBridgeTest, ReplyValuesThatAreNotJsonArriveAsNull) {
    test::Page page;
    // The value is lost but the finish call is still made, so the page's request r1 does not stay
    // open.
    page.bridge->reply("r1", true, json{{"when", json::binary({1, 2})}});
    page.bridge->reply("r2", true, json::array({1.0, std::nan("")}));
    ASSERT_TRUE(test::pumpUntil([&] { return page.scripts->size() == 2; }));
    EXPECT_EQ(test::parseReply((*page.scripts)[0].text)->value, nullptr);
    EXPECT_EQ(test::parseReply((*page.scripts)[1].text)->value, nullptr);
}

TEST(KivBridgeTest, RepliesFromWorkerThreadsAreEvaluatedOnTheMainContext) {
    test::Page page;
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::thread> workers;
    workers.reserve(4);
    for (int t = 0; t < 4; ++t) {
        // Worker t sends the ids from t * 50 to t * 50 + 49, so the four together send w0 to w199
        // with no repeats, and 200 distinct ids at the end mean that none was lost or sent twice.
        workers.emplace_back([weak = page.bridge->weak(), t] {
            for (int i = 0; i < 50; ++i)
                if (auto bridge = weak.lock()) bridge->reply("w" + std::to_string(t * 50 + i), true, i);
        });
    }
    // Joining before any pumping works because reply does not wait for the main context; if it
    // did, the workers would block and this join would never return.
    for (auto& w : workers) w.join();
    ASSERT_TRUE(test::pumpUntil([&] { return page.scripts->size() == 200; }));
    std::set<std::string> ids;
    for (const auto& s : *page.scripts) {
        EXPECT_EQ(s.thread, mainThread);
        ids.insert(test::parseReply(s.text)->id);
    }
    EXPECT_EQ(ids.size(), 200u);
}

TEST(KivBridgeTest, RepliesAndEventsForAClosedWindowAreDropped) {
    test::Page page;
    page.bridge->reply("r1", true, "late");
    page.bridge->notifyJS("late();");
    page.view.reset();  // the window closed before the main context ran the deliveries
    test::pumpFor(30ms);
    EXPECT_TRUE(page.scripts->empty());

    test::Page other;
    other.bridge->reply("r1", true, "late");
    // Here the bridge goes and the view stays: the loss of either end is enough to drop a queued
    // script.
    other.bridge.reset();
    test::pumpFor(30ms);
    EXPECT_TRUE(other.scripts->empty());
}

TEST(KivBridgeTest, PostForcesTheSourceTag) {
    NotificationLog log(kivBrowser);
    test::Page mini("mini");
    // The page's own tag replaces the src given by the sender, so a message from mini cannot pass
    // as one from main, while op and url go through unchanged.
    mini.bridge->post(kivBrowser, json{{"op", "load"}, {"src", "main"}, {"url", "https://e.org/"}});
    // An array has no field for the tag, so its content is dropped and the notification carries
    // just the src.
    mini.bridge->post(kivBrowser, json::array({1, 2}));
    ASSERT_EQ(log.seen->size(), 2u);
    EXPECT_EQ((*log.seen)[0].userInfo, (json{{"op", "load"}, {"src", "mini"}, {"url", "https://e.org/"}}));
    EXPECT_EQ((*log.seen)[0].object, nullptr);
    EXPECT_EQ((*log.seen)[1].userInfo, (json{{"src", "mini"}}));
}

TEST(KivBridgeTest, SpeechFinishedReachesOnlyThePageThatStartedIt) {
    test::Page main("main");
    test::Page mini("mini");
    // The set records which utterances a page started and is filled by hand here. A finish
    // notification is matched against it, and the matching id is removed, which is why a repeated
    // u-7 later finds no page.
    mini.bridge->utterIds().insert("u-7");
    main.bridge->utterIds().insert("u-8");

    NotificationCenter::shared().post(kivTtsFinished, "u-7");
    ASSERT_TRUE(test::pumpUntil([&] { return !mini.scripts->empty(); }));
    test::pumpFor(20ms);
    EXPECT_EQ(mini.texts(), std::vector<std::string>{
                                R"(window.KivNative && window.KivNative.onTtsDone && window.KivNative.onTtsDone("u-7");)"});
    EXPECT_TRUE(main.scripts->empty());
    EXPECT_FALSE(mini.bridge->utterIds().contains("u-7"));
    EXPECT_TRUE(main.bridge->utterIds().contains("u-8"));

    // Announced once, told once; ids nobody started and objects that are not ids tell nobody.
    NotificationCenter::shared().post(kivTtsFinished, "u-7");
    NotificationCenter::shared().post(kivTtsFinished, "u-unknown");
    NotificationCenter::shared().post(kivTtsFinished, "");
    NotificationCenter::shared().post(kivTtsFinished, 8);
    NotificationCenter::shared().post(kivTtsFinished);
    test::pumpFor(30ms);
    EXPECT_EQ(mini.scripts->size(), 1u);
    EXPECT_TRUE(main.scripts->empty());
    EXPECT_TRUE(main.bridge->utterIds().contains("u-8"));
}

TEST(KivBridgeTest, SpeechObserverDoesNotKeepTheBridgeAlive) {
    std::shared_ptr<test::RecordingWebView> view;
    std::shared_ptr<std::vector<test::EvaluatedScript>> scripts;
    std::weak_ptr<KivBridge> weak;
    {
        test::Page page;
        page.bridge->utterIds().insert("u-gone");
        view = page.view;  // the web view outlives its bridge here
        scripts = page.scripts;
        // Just a weak reference to the bridge leaves this block, so it expires with the page
        // unless the speech observer holds on to it.
        weak = page.bridge;
    }
    EXPECT_TRUE(weak.expired());
    // The view is still there to record a script, so an empty list shows that the observer did
    // nothing once its bridge was gone.
    NotificationCenter::shared().post(kivTtsFinished, "u-gone");
    test::pumpFor(30ms);
    EXPECT_TRUE(scripts->empty());
}

}  // namespace
}  // namespace kiv
