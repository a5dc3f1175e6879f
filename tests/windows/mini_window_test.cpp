// The mini window on the fake toolkit with the real local server: opening, re-targeting,
// pinning, closing from either kernel, its own loads and its own bridge.
#include <algorithm>
#include <array>
#include <filesystem>

#include "app/shell_fixture.h"
#include "bridge/kiv_bridge.h"
#include "common/notification_center.h"
#include "common/paths.h"
#include "windows/mini_window.h"

namespace kiv::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Tests drive the window by posting the same notification the app listens for, then read what the
// fake toolkit recorded: window state, view state and the journal of calls. Each test starts from
// a launched app with no mini window.
class MiniWindowTest : public ShellTest {
protected:
    void SetUp() override {
        launch();
        // Set after the launch, because the main window must exist first. The fixed frame makes
        // the mini window's expected position computable.
        toolkit.mainWindow().frameOnScreen = {100, 50, 1200, 837};
    }

    // Posts the command; a mini window it opened has its page script, built off the main
    // thread, in place when this returns.
    void command(json userInfo) {
        NotificationCenter::shared().post(kivMiniWindow, nullptr, std::move(userInfo));
        // Commands that should change nothing also get these 20 ms, so a wrong effect has time to
        // show before the test checks for its absence.
        pumpFor(20ms);
        if (mini()) {
            EXPECT_TRUE(pumpUntil([&] { return !mini()->view->userScript.empty(); })) << "no page script";
        }
    }

    // Index 0 is the main window, so a second entry is the mini window. Call this afresh after
    // each command: a closed window stays in the list until the toolkit destroys it, and then the
    // result is null.
    FakeKernelWindow* mini() { return toolkit.windows.size() > 1 ? toolkit.windows[1] : nullptr; }
    // The id goes in unencoded, so use it only with ids that need no percent-encoding, such as
    // "b-42".
    std::string address(const std::string& book) { return base() + "index.html?mini=1&book=" + book; }
    // Matches whole journal entries and totals them over the entire test, not since the last
    // command.
    size_t count(const std::string& entry) {
        return static_cast<size_t>(std::count(toolkit.journal->begin(), toolkit.journal->end(), entry));
    }
};

TEST_F(MiniWindowTest, OpeningCreatesTheSmallWindowBesideTheMainOneAndLoadsTheBook) {
    command({{"on", true}, {"top", true}, {"book", "b-42"}, {"src", "main"}});
    ASSERT_NE(mini(), nullptr);
    const auto& spec = toolkit.lastSpec;
    EXPECT_EQ(spec.title, "岚卷 · 小窗");
    EXPECT_EQ((std::array{spec.width, spec.height, spec.minWidth, spec.minHeight}), (std::array{420, 640, 320, 340}));
    EXPECT_FALSE(spec.minimizable);
    EXPECT_FALSE(spec.showsMenuBar);
    ASSERT_TRUE(spec.topLeft);
    // The corner sits 24 in from the main window's right edge and 24 below its top, here (1276,
    // 74), so most of the mini window lies to the right of the main one.
    EXPECT_EQ(*spec.topLeft, std::make_pair(100 + 1200 - 24, 50 + 24));
    EXPECT_EQ(mini()->keepAbove, true);
    EXPECT_TRUE(mini()->titleBarTransparent);
    EXPECT_EQ(mini()->appearance, platform::Appearance::Light);  // no chrome command yet
    EXPECT_DOUBLE_EQ(mini()->background->red, 0.97);
    EXPECT_EQ(mini()->presented, 1);
    EXPECT_EQ(mini()->view->url, address("b-42"));
    // Its page script is in place before the book loads, offered to the main kernel's frames only.
    const auto& journal = *toolkit.journal;
    // The search for "script" starts at the mini window's creation, so the main window's earlier
    // entries cannot match. If no script follows, the iterator is end(), which is less than
    // nothing, and the check fails.
    auto created = std::find(journal.begin(), journal.end(), "window 岚卷 · 小窗");
    auto script = std::find(created, journal.end(), "script");
    EXPECT_LT(script, std::find(created, journal.end(), "load " + address("b-42")));
    EXPECT_EQ(mini()->view->userScriptAllowList, toolkit.mainWindow().view->userScriptAllowList);
    EXPECT_EQ(delegate->miniWindow().bridge()->sourceTag(), "mini");
    EXPECT_NE(delegate->miniWindow().bridge(), delegate->bridge());
    EXPECT_TRUE(log.contains("[KivApp] 小窗已打开 book=b-42 置顶=true"));
}

TEST_F(MiniWindowTest, DarkChromeChosenBeforeOpeningIsTheMiniWindowsToo) {
    // Posted while no mini window exists, so the choice has to be remembered until one is created.
    NotificationCenter::shared().post(kivChrome, nullptr, {{"dark", true}, {"src", "main"}});
    command({{"on", true}, {"book", "b"}});
    ASSERT_NE(mini(), nullptr);
    EXPECT_EQ(mini()->appearance, platform::Appearance::Dark);
    EXPECT_DOUBLE_EQ(mini()->background->blue, 0.08);
    // The command had no "top" key, which counts as false.
    EXPECT_FALSE(toolkit.lastSpec.keepAbove);
    EXPECT_TRUE(log.contains("[KivApp] 小窗已打开 book=b 置顶=false"));
}

TEST_F(MiniWindowTest, TheSameBookComesForwardAnotherBookLoadsInPlace) {
    command({{"on", true}, {"top", false}, {"book", "one"}});
    ASSERT_NE(mini(), nullptr);
    // The id is unchanged, so the window is presented again (1 to 2) and takes the new level, but
    // the page is not reloaded and keeps its place.
    command({{"on", true}, {"top", true}, {"book", "one"}});
    EXPECT_EQ(mini()->presented, 2);
    EXPECT_EQ(mini()->keepAbove, true);
    EXPECT_EQ(count("load " + address("one")), 1u);

    command({{"on", true}, {"top", false}, {"book", "two"}});
    EXPECT_EQ(mini()->presented, 2);  // re-targeted where it stands
    EXPECT_EQ(mini()->keepAbove, false);
    EXPECT_EQ(mini()->view->url, address("two"));
    EXPECT_EQ(delegate->miniWindow().bookId(), "two");
    EXPECT_EQ(toolkit.windows.size(), 2u);
}

TEST_F(MiniWindowTest, ClosingStopsSpeechTellsTheMainKernelAndForgetsTheWindow) {
    struct Case {
        const char* name;
        json closeCommand;
        bool mainVisible;
    };
    // The three cases share one launch and run in order, each opening and closing its own mini
    // window.
    const Case cases[] = {
        {"from the main kernel", {{"on", false}, {"src", "main"}}, true},
        {"from its own kernel", {{"on", false}, {"src", "mini"}}, true},
        {"with the main window hidden", {{"on", false}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        command({{"on", true}, {"book", "b"}});
        ASSERT_NE(mini(), nullptr);
        // Taken before the close, because mini() may already return null when the view's last
        // script is checked.
        auto miniView = mini()->view;
        auto& main = toolkit.mainWindow();
        main.visible = c.mainVisible;
        // Counters carry over from earlier cases, so the checks below compare against these
        // starting values.
        int mainPresented = main.presented;
        int terminated = toolkit.terminated;
        // Emptied so that the exact comparison below proves the main kernel is told once, and told
        // nothing else.
        main.view->scripts.clear();

        command(c.closeCommand);
        EXPECT_EQ(miniView->scripts.back(), kMiniStopSpeakingScript);
        EXPECT_EQ(main.view->scripts, std::vector<std::string>{kMiniClosedScript});
        // A visible main window is brought forward; a hidden one is told of the closing but stays
        // hidden.
        EXPECT_EQ(main.presented, mainPresented + (c.mainVisible ? 1 : 0));
        EXPECT_EQ(main.visible, c.mainVisible);
        // With the main window hidden, the mini window was the last one shown.
        EXPECT_EQ(toolkit.terminated, terminated + (c.mainVisible ? 0 : 1));
        EXPECT_EQ(delegate->miniWindow().window(), nullptr);
        EXPECT_EQ(delegate->miniWindow().bookId(), "");
        // The delegate has already let go of the window above, while the toolkit may destroy it on
        // a later turn of the event loop, hence the wait.
        EXPECT_TRUE(pumpUntil([&] { return mini() == nullptr; }, 1s)) << "the closed window was not destroyed";
        auto lines = log.lines();
        // The distance from the array's start is the case's index, so the log must hold 1, 2, then
        // 3 closing lines. This needs c to be a reference into the array, not a copy.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "[KivApp] 小窗已关闭"), &c - cases + 1);
        main.visible = true;
    }
    command({{"on", false}});  // nothing to close
    EXPECT_EQ(count("close 岚卷 · 小窗"), 3u);
}

TEST_F(MiniWindowTest, WhicheverWindowIsClosedLastEndsTheApplication) {
    command({{"on", true}, {"book", "b"}});
    ASSERT_NE(mini(), nullptr);
    auto& main = toolkit.mainWindow();
    main.close();
    EXPECT_EQ(toolkit.terminated, 0) << "the mini window is still open";
    // Reopening while the mini window is shown does nothing.
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(toolkit.visibleWindowCount() > 0));
    EXPECT_FALSE(main.visible);
    EXPECT_EQ(main.presented, 1);

    // Closed on the window itself, without a command; the closing line in the log shows that the
    // same bookkeeping still runs.
    mini()->close();
    EXPECT_EQ(toolkit.terminated, 1);
    EXPECT_TRUE(log.contains("[KivApp] 小窗已关闭"));
}

TEST_F(MiniWindowTest, ItsOwnKernelOnlyChangesTheLevelAndItsOwnWindow) {
    command({{"on", true}, {"top", false}, {"book", "b"}});
    ASSERT_NE(mini(), nullptr);
    auto& bridge = *delegate->miniWindow().bridge();
    // Sent through the mini window's own bridge, so "top" is applied but "book" is ignored: the
    // window cannot re-target itself.
    bridge.didReceive(R"({"method":"miniWindow","args":{"on":true,"top":true,"book":"other"}})");
    pumpFor(20ms);
    EXPECT_EQ(mini()->keepAbove, true);
    EXPECT_EQ(delegate->miniWindow().bookId(), "b");
    bridge.didReceive(R"({"method":"alwaysOnTop","args":{"on":false}})");
    bridge.didReceive(R"({"method":"chrome","args":{"dark":true}})");
    pumpFor(20ms);
    EXPECT_EQ(mini()->keepAbove, false);
    EXPECT_EQ(mini()->appearance, platform::Appearance::Dark);
    EXPECT_DOUBLE_EQ(mini()->background->red, 0.97);  // only the appearance follows
    EXPECT_FALSE(toolkit.mainWindow().keepAbove);
    EXPECT_FALSE(toolkit.mainWindow().appearance);
}

TEST_F(MiniWindowTest, NothingOpensWithoutTheServer) {
    test::shellServices().server.stop();
    command({{"on", true}, {"book", "b"}});
    EXPECT_EQ(mini(), nullptr);
    EXPECT_TRUE(log.contains("[KivApp] 小窗：本地服务未就绪"));
}

// A silent request gives up soon, long before the watchdog.
class MiniWindowRetryTest : public MiniWindowTest {
protected:
    void SetUp() override {
        // The delegate must be replaced before the base SetUp launches with it. A silent load
        // fails after 100 ms and is retried 50 ms later; the test waits at most 2 s, under the 5 s
        // watchdog, so a retry seen in time comes from the request timeout.
        delegate = makeDelegate({.loadTimings = {.watchdogMs = 5000, .retryDelayMs = 50, .requestTimeoutMs = 100}});
        MiniWindowTest::SetUp();
    }
};

TEST_F(MiniWindowRetryTest, ItsLoadsAreRetriedInItsOwnViewThenShowTheErrorPageThere) {
    command({{"on", true}, {"book", "b"}});
    ASSERT_NE(mini(), nullptr);
    auto& view = *mini()->view;
    view.navigation.finished();
    EXPECT_TRUE(log.contains("[KivApp] 页面加载完成: " + address("b")));
    // The opening load is the first journal entry, so attempt 1 waits for two loads and attempt 2
    // for three.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (attempt == 1) {  // a load the server never answers fails as well
            // The navigation starts but no outcome is ever reported, leaving the request timeout
            // as the only way to fail.
            view.loading = true;
            view.navigation.started();
        } else {
            view.navigation.failedBeforeCommit("refused");
        }
        ASSERT_TRUE(pumpUntil([&] { return count("load " + address("b")) == static_cast<size_t>(attempt + 1); }, 2s));
    }
    EXPECT_TRUE(log.contains("[KivApp] ❌ 页面加载失败: 请求超时"));
    EXPECT_EQ(delegate->loadRetryCount(), 0);  // the main window's count is its own
    // Both retries are used up, so this third failure brings the error page instead of another
    // load.
    view.navigation.failedBeforeCommit("refused");
    EXPECT_NE(view.substituteHTML.find("重新加载"), std::string::npos);
    EXPECT_EQ(view.url, address("b"));
    EXPECT_TRUE(toolkit.mainView().substituteHTML.empty());
}

// The app data folder is the test's own from before the launch, so that packs can be
// installed while the app runs.
class MiniWindowAfterInstallTest : public MiniWindowTest {
protected:
    void SetUp() override {
        // Has to come before the base SetUp, which launches the app and builds the main kernel's
        // script from this folder.
        paths::overrideAppDataDir(appData.path());
        MiniWindowTest::SetUp();
    }
    void TearDown() override { paths::overrideAppDataDir(""); }

    TempDir appData;
};

TEST_F(MiniWindowAfterInstallTest, AMiniWindowMadeAfterAnInstallCarriesTheNewGlobals) {
    const std::string aishell = appData.file("assets/aishell3");
    // A reference, not a copy, so the last check of this test sees any later change to the main
    // view's script.
    const std::string& mainScript = toolkit.mainWindow().view->userScript;
    // Without this, the two "not found" checks would also pass on a script that was never built.
    ASSERT_FALSE(mainScript.empty());
    EXPECT_EQ(mainScript.find(aishell), std::string::npos);
    EXPECT_EQ(mainScript.find("qwen1_5-0_5b"), std::string::npos);

    // A voice pack folder and a chat model arrive while the main kernel runs.
    appData.write("assets/aishell3/vits-aishell3.int8.onnx", "model");
    std::filesystem::permissions(appData.write("assets/llm/bin/llama-server", "#!/bin/sh\n"),
                                 std::filesystem::perms::owner_all);
    appData.write("assets/llm/models/qwen1_5-0_5b-chat-q4_k_m.gguf", "GGUF");
    command({{"on", true}, {"book", "b"}});
    ASSERT_NE(mini(), nullptr);
    const std::string& miniScript = mini()->view->userScript;
    EXPECT_NE(miniScript.find(aishell), std::string::npos) << "the voice folder is not in the mini window's globals";
    EXPECT_NE(miniScript.find("qwen1_5-0_5b"), std::string::npos) << "the model is not in the mini window's globals";
    EXPECT_EQ(mainScript.find(aishell), std::string::npos) << "the main kernel's script changed under it";
}

TEST(MiniWindowAddress, BookIdsAreEncodedAsOneQueryItem) {
    struct Case {
        const char* id;
        const char* query;
    };
    // Letters, digits and -_.~ stay as they are. Other characters become percent-encoded UTF-8
    // bytes: 书 gives %E4%B9%A6, a space gives %20 and a plus %2B. A raw & or # would end the id
    // early. An empty id still keeps its "book=" key.
    const Case cases[] = {
        {"", "mini=1&book="},
        {"abc-1_2.3~", "mini=1&book=abc-1_2.3~"},
        {"a&b=c#d+e f", "mini=1&book=a%26b%3Dc%23d%2Be%20f"},
        {"书/1?", "mini=1&book=%E4%B9%A6%2F1%3F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(miniKernelAddress("http://127.0.0.1:5/", c.id), std::string("http://127.0.0.1:5/index.html?") + c.query);
}

}  // namespace
}  // namespace kiv::test
