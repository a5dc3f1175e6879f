// The browser pane's navigation: policy, app links, log lines and onBrowserNav events.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "windows/browser_navigation.h"

namespace kiv::test {
namespace {

using platform::NavigationType;
using platform::PolicyDecision;

// Stands in for the pane behind the navigation events: it records each call and hands out the page
// state a test has set. The fixed frame text is what the start line in the log must repeat.
class FakePane : public BrowserPane {
public:
    PageState pageState() const override { return state; }
    std::string frameText() const override { return "(0, 100, 800, 476)"; }
    void hide() override { hidden = true; }
    void loadBrowserURL(const std::string& raw) override { loaded.push_back(raw); }
    void applyBrowserRect(const nlohmann::json& command) override { rects.push_back(command); }
    void browserLog(const std::string& message) override { logLines.push_back(message); }

    PageState state;
    bool hidden = false;
    std::vector<std::string> loaded;
    std::vector<nlohmann::json> rects;
    std::vector<std::string> logLines;
};

// Plays the main kernel page; the scripts kept here are the events it would have received.
class ScriptView : public platform::WebView {
public:
    void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
    std::vector<std::string> scripts;
};

// The events are built from pane and main, so both are declared before them. Two logs are watched:
// the pane's own lines in logLines and the app's log in the capture.
class BrowserNavigationTest : public ::testing::Test {
protected:
    std::shared_ptr<FakePane> pane = std::make_shared<FakePane>();
    std::shared_ptr<ScriptView> main = std::make_shared<ScriptView>();
    platform::NavigationEvents events = browserPaneNavigationEvents(pane, main);
    LogCapture log;
};

constexpr const char* kArchive = "window.KivApp && window.KivApp.showArchive && window.KivApp.showArchive();";

TEST_F(BrowserNavigationTest, AppLinksAreCancelledAndPerformed) {
    EXPECT_EQ(events.decidePolicy({"kivapp://archive", NavigationType::LinkActivated, true}), PolicyDecision::Cancel);
    EXPECT_TRUE(pane->hidden);
    EXPECT_EQ(main->scripts, std::vector<std::string>{kArchive});
    // Reset, so that the second link has to hide the pane again by itself. That link also shows
    // that the action is matched without regard to case and that a path after it does not matter.
    pane->hidden = false;
    EXPECT_EQ(events.decidePolicy({"kivapp://ARCHIVE/x", NavigationType::Other, true}), PolicyDecision::Cancel);
    EXPECT_TRUE(pane->hidden);
    EXPECT_EQ(main->scripts.size(), 2u);
    // An unregistered action is still cancelled, but it leaves a log line and runs no script: the
    // count stays at two.
    EXPECT_EQ(events.decidePolicy({"kivapp://shelf", NavigationType::LinkActivated, true}), PolicyDecision::Cancel);
    EXPECT_TRUE(log.contains("[KivApp] 未登记的 kivapp:// 动作：kivapp://shelf"));
    EXPECT_EQ(main->scripts.size(), 2u);
    EXPECT_TRUE(pane->logLines.empty());  // app links are not navigation decisions
}

TEST_F(BrowserNavigationTest, NewWindowLinksLoadInThePane) {
    // The last member says whether the link has a target frame. Without one there is no window to
    // open it in, so the navigation is cancelled and the address is loaded in the pane instead.
    EXPECT_EQ(events.decidePolicy({"https://example.com/new", NavigationType::LinkActivated, false}),
              PolicyDecision::Cancel);
    EXPECT_EQ(pane->loaded, std::vector<std::string>{"https://example.com/new"});
    EXPECT_EQ(pane->logLines.back(), "导航决策 [点击链接] https://example.com/new targetFrame=nil");
}

TEST_F(BrowserNavigationTest, OtherNavigationsAreAllowedAndLogged) {
    struct Case {
        NavigationType type;
        const char* name;
    };
    // With a target frame, each of these types is allowed; they differ just in the label the log
    // line gets.
    const Case cases[] = {{NavigationType::FormSubmitted, "表单提交"}, {NavigationType::BackForward, "前进后退"},
                          {NavigationType::Reload, "重载"},          {NavigationType::FormResubmitted, "表单重发"},
                          {NavigationType::Other, "其他/脚本"}};
    for (const auto& c : cases) {
        EXPECT_EQ(events.decidePolicy({"https://example.com/", c.type, true}), PolicyDecision::Allow);
        EXPECT_EQ(pane->logLines.back(), std::string("导航决策 [") + c.name + "] https://example.com/ targetFrame=ok");
    }
    // A request without an address is allowed as well and logged with a question mark in its
    // place.
    EXPECT_EQ(events.decidePolicy({std::nullopt, NavigationType::Other, true}), PolicyDecision::Allow);
    EXPECT_EQ(pane->logLines.back(), "导航决策 [其他/脚本] ? targetFrame=ok");
}

TEST_F(BrowserNavigationTest, ProgressReachesTheKernelWithQuotedValues) {
    pane->state = {"https://example.com/a'b", "He said \"hi\"\nit's", true, false};
    events.started();
    // A start applies one empty rectangle command, which brings no new rectangle with it.
    EXPECT_EQ(pane->rects, std::vector<nlohmann::json>{nlohmann::json::object()});
    EXPECT_EQ(pane->logLines.back(), "didStart https://example.com/a'b frame=(0, 100, 800, 476)");
    // Values go into the script as double-quoted text: the apostrophe stays as it is, while the
    // quotes and the line break are escaped. The two flags keep their order from the page state.
    EXPECT_EQ(main->scripts.back(),
              "window.KivNative && window.KivNative.onBrowserNav && window.KivNative.onBrowserNav("
              "\"https://example.com/a'b\", \"He said \\\"hi\\\"\\nit's\", true, false, \"start\", \"\");");

    events.finished();
    // The log line takes the title unescaped, so its line break splits the entry in two.
    EXPECT_EQ(pane->logLines.back(), "didFinish https://example.com/a'b title=He said \"hi\"\nit's");
    EXPECT_NE(main->scripts.back().find(", \"done\", \"\");"), std::string::npos);

    events.failedBeforeCommit("Could not connect");
    EXPECT_EQ(pane->logLines.back(), "加载失败 Could not connect url=https://example.com/a'b");
    // A failure before the commit is written to both logs and also sent to the kernel.
    EXPECT_TRUE(log.contains("[KivApp] 内置浏览器加载失败: Could not connect"));
    EXPECT_NE(main->scripts.back().find(", \"fail\", \"Could not connect\");"), std::string::npos);

    size_t logged = pane->logLines.size();
    // After the commit a failure adds no line to the pane's log; the kernel still gets the event
    // with its text.
    events.failedAfterCommit("Interrupted");
    EXPECT_EQ(pane->logLines.size(), logged);
    EXPECT_NE(main->scripts.back().find(", \"fail\", \"Interrupted\");"), std::string::npos);

    events.processTerminated();
    EXPECT_EQ(pane->logLines.back(), "内容进程被终止（崩溃）");
    EXPECT_NE(main->scripts.back().find(", \"fail\", \"网页进程意外退出\");"), std::string::npos);
}

// The missing address is a question mark in the log but an empty text in the script, so the page
// gets no placeholder.
TEST_F(BrowserNavigationTest, AnEmptyPaneReportsEmptyTexts) {
    events.finished();
    EXPECT_EQ(pane->logLines.back(), "didFinish ? title=");
    EXPECT_EQ(main->scripts.back(),
              "window.KivNative && window.KivNative.onBrowserNav && window.KivNative.onBrowserNav("
              "\"\", \"\", false, false, \"done\", \"\");");
}

// The test drops its own references first to the view, then to the pane. The events must not keep
// either alive, and calls that come later have to be harmless.
TEST_F(BrowserNavigationTest, NothingHappensOnceThePaneOrTheMainViewIsGone) {
    main.reset();
    events.finished();
    EXPECT_EQ(pane->logLines.size(), 1u);  // the pane still logs; no event has a page to go to
    pane.reset();
    events.started();
    events.processTerminated();
    // With a pane this same request would be allowed; without one it is cancelled.
    EXPECT_EQ(events.decidePolicy({"https://example.com/", NavigationType::Other, true}), PolicyDecision::Cancel);
}

}  // namespace
}  // namespace kiv::test
