// The delegate's application events, window commands, menus, navigation policy wiring and
// script dialogs, on the fake toolkit.
#include <algorithm>
#include <filesystem>

#include "app/shell_fixture.h"
#include "common/notification_center.h"
#include "common/paths.h"
#include "platform/desktop.h"

namespace kiv::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::Appearance;

// Drives the delegate from outside and reads the outcome off the fake toolkit. Input comes from
// posted notifications, from direct calls to the delegate, or from callbacks it installed on the
// fake window, menus and view. Output is the fake's recorded fields, its journal and the log.
// Apart from one check made before any window exists, each test calls launch() first, because
// launching creates the objects the test then pokes. The helper here pumps for 20 ms after
// posting, so its callers can check the result on the next line.
void post(const char* name, json userInfo) {
    NotificationCenter::shared().post(name, nullptr, std::move(userInfo));
    pumpFor(20ms);
}

TEST_F(ShellTest, AlwaysOnTopFollowsOnWithFalseAsDefault) {
    launch();
    auto& window = toolkit.mainWindow();
    post(kivAlwaysTop, {{"on", true}, {"src", "main"}});
    EXPECT_EQ(window.keepAbove, true);
    post(kivAlwaysTop, {{"on", "yes"}});  // not a boolean: off
    EXPECT_EQ(window.keepAbove, false);
    post(kivAlwaysTop, {{"on", true}, {"src", 7}});  // "src" not a string: the main window
    EXPECT_EQ(window.keepAbove, true);
    // The flag is still true from the previous post, so a "mini" command wrongly applied to the
    // main window would turn it off and show up here.
    post(kivAlwaysTop, {{"on", false}, {"src", "mini"}});  // no mini window: nothing changes
    EXPECT_EQ(window.keepAbove, true);
}

TEST_F(ShellTest, ChromeWithoutDarkIsDarkAndLightUsesTheLightColours) {
    launch();
    auto& window = toolkit.mainWindow();
    EXPECT_FALSE(window.titleBarTransparent);  // the standard title bar until the first command
    EXPECT_FALSE(delegate->chromeDark());
    // An empty payload has neither "dark" nor "src": the first defaults to dark, the second to the
    // main window.
    post(kivChrome, json::object());
    EXPECT_TRUE(window.titleBarTransparent);
    EXPECT_EQ(window.appearance, Appearance::Dark);
    // The background is an optional that the next lines dereference, so an unset one has to end
    // the test here.
    ASSERT_TRUE(window.background);
    EXPECT_DOUBLE_EQ(window.background->red, 0.07);
    EXPECT_DOUBLE_EQ(window.background->blue, 0.08);
    EXPECT_TRUE(delegate->chromeDark());

    post(kivChrome, {{"dark", false}, {"src", "main"}});
    EXPECT_EQ(window.appearance, Appearance::Light);
    EXPECT_DOUBLE_EQ(window.background->green, 0.97);
    EXPECT_FALSE(delegate->chromeDark());
}

TEST_F(ShellTest, ChromeFromTheMiniWindowOnlyRemembersTheChoice) {
    launch();
    post(kivChrome, {{"dark", true}, {"src", "mini"}});
    EXPECT_TRUE(delegate->chromeDark());
    // Tests that the optional is empty: neither Dark nor Light was applied to the main window.
    EXPECT_FALSE(toolkit.mainWindow().appearance);
    EXPECT_FALSE(toolkit.mainWindow().titleBarTransparent);
}

TEST_F(ShellTest, ReopenPresentsTheMainWindowOnlyWhenNothingIsVisible) {
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));  // no window yet
    launch();
    auto& window = toolkit.mainWindow();
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
    // The one presentation counted here is launch's own; a reopen with a visible window adds none.
    EXPECT_EQ(window.presented, 1);
    window.visible = false;
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_EQ(window.presented, 2);
}

TEST_F(ShellTest, LaunchSweepsWhatInterruptedPackInstallsLeft) {
    TempDir appData;
    // Must come before launch(), which starts the sweep in whatever app data folder is set at that
    // moment.
    paths::overrideAppDataDir(appData.path());
    appData.write("assets/.staging-llm-0A1B2C3D/llm/bin/llama-server", "half unpacked");
    appData.write("assets/.resume-llm.part", "kept");
    launch();
    // Polls because the folder need not be gone when launch() returns. The .part file is checked
    // only afterwards, when the sweep has demonstrably run.
    EXPECT_TRUE(pumpUntil([&] { return !std::filesystem::exists(appData.file("assets/.staging-llm-0A1B2C3D")); }));
    EXPECT_TRUE(std::filesystem::exists(appData.file("assets/.resume-llm.part")));
    paths::overrideAppDataDir("");
}

TEST_F(ShellTest, TerminationLogsTheVisibleWindowCount) {
    launch();
    toolkit.otherVisibleWindows = 2;
    delegate->applicationWillTerminate();
    // The count is the main window plus the two others: 1 + 2 = 3.
    EXPECT_TRUE(log.contains("[KivApp] 应用退出（窗口数: 3）"));
}

TEST_F(ShellTest, ClosingTheLastVisibleWindowTerminates) {
    launch();
    auto& window = toolkit.mainWindow();
    toolkit.otherVisibleWindows = 1;  // another window is still open
    // The handler is called by hand, so the fake window is marked hidden first. That leaves 0 + 1
    // visible windows on the first call and 0 + 0 on the second, and only the second terminates.
    window.visible = false;
    window.closeHandler();
    EXPECT_EQ(toolkit.terminated, 0);
    toolkit.otherVisibleWindows = 0;
    window.closeHandler();
    EXPECT_EQ(toolkit.terminated, 1);
    EXPECT_TRUE(delegate->applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(ShellTest, MenuBarHasTheTitlesKeysAndActions) {
    launch();
    const auto& menus = toolkit.menus;
    ASSERT_EQ(menus.size(), 4u);
    // One expected entry, addressed by menu index and item index. Rows with an empty title and key
    // pin the untitled entries too, since they shift the index of the items after them.
    struct Row {
        size_t menu, item;
        const char* title;
        const char* key;
    };
    const Row rows[] = {
        {0, 0, "关于 岚卷", ""}, {0, 1, "", ""},       {0, 2, "退出 岚卷", "q"}, {1, 0, "撤销", "z"},
        {1, 1, "重做", "Z"},     {1, 2, "", ""},       {1, 3, "剪切", "x"},      {1, 4, "拷贝", "c"},
        {1, 5, "粘贴", "v"},     {1, 6, "全选", "a"},  {2, 0, "刷新页面", "r"},  {3, 0, "最小化", "m"},
        {3, 1, "关闭窗口", "w"},
    };
    for (const auto& row : rows) {
        // at() throws on a missing index, so a menu that is too short fails the test instead of
        // reading past its end.
        const auto& item = menus.at(row.menu).items.at(row.item);
        EXPECT_EQ(item.title, row.title);
        EXPECT_EQ(item.key, row.key) << row.title;
    }
    EXPECT_EQ(menus[0].title, "");
    EXPECT_EQ(menus[1].title, "编辑");
    EXPECT_EQ(menus[2].title, "视图");
    EXPECT_EQ(menus[3].title, "窗口");

    // From here the actions are run as a click would run them, by the same indexes as in the
    // table.
    menus[0].items[0].action();
    ASSERT_EQ(toolkit.about.size(), 1u);
    EXPECT_EQ(toolkit.about[0].name, "岚卷");
    EXPECT_EQ(toolkit.about[0].version, LANJUAN_VERSION);
    menus[0].items[2].action();
    EXPECT_EQ(toolkit.terminated, 1);
    menus[1].items[1].action();
    menus[1].items[6].action();
    // Comparing the whole list also shows that each action sent exactly one command, in the order
    // the items were run.
    EXPECT_EQ(toolkit.edits, (std::vector{platform::EditCommand::Redo, platform::EditCommand::SelectAll}));
    menus[2].items[0].action();
    EXPECT_EQ(toolkit.journal->back(), "reload");
    menus[3].items[0].action();
    EXPECT_EQ(toolkit.journal->back(), "minimize");
    menus[3].items[1].action();
    EXPECT_EQ(toolkit.journal->back(), "close");
}

// Replaces the desktop opener for the lifetime of the object and collects the addresses it is
// given, so no real browser starts during a test.
class DesktopRecorder {
public:
    DesktopRecorder() {
        platform::setDesktopOpener([this](const std::string& uri) { opened.push_back(uri); });
    }
    // The installed lambda captures this, so it has to be removed before the object goes away.
    ~DesktopRecorder() { platform::setDesktopOpener(nullptr); }
    std::vector<std::string> opened;
};

TEST_F(ShellTest, MainViewPolicyLogsAndHandsClickedLinksToTheDesktop) {
    DesktopRecorder desktop;
    launch();
    // The policy callback the delegate installed on the view at launch, called here directly as
    // the web view would call it.
    auto& decide = view().navigation.decidePolicy;
    using platform::NavigationType;
    EXPECT_EQ(decide({base() + "book/1", NavigationType::Other, true}), platform::PolicyDecision::Allow);
    EXPECT_EQ(decide({"https://example.com/", NavigationType::LinkActivated, true}), platform::PolicyDecision::Cancel);
    EXPECT_TRUE(log.contains("[KivApp] 外部链接转系统浏览器: https://example.com/"));
    EXPECT_EQ(decide({"https://example.org/", NavigationType::Other, true}), platform::PolicyDecision::Cancel);
    EXPECT_TRUE(log.contains("[KivApp] 拦截导航: https://example.org/"));
    // The exact list shows that the unclicked example.org navigation was cancelled without being
    // opened anywhere.
    EXPECT_EQ(desktop.opened, std::vector<std::string>{"https://example.com/"});
}

TEST_F(ShellTest, ScriptDialogsAreSheetsOnTheMainWindowAndAnswerThePage) {
    launch();
    auto& ui = view().ui;
    std::optional<platform::ScriptDialogAnswer> answer;
    // Copies the answer out, so an empty optional means the page has not been answered yet.
    auto keep = [&](const platform::ScriptDialogAnswer& a) { answer = a; };

    ui.scriptDialog({platform::ScriptDialogKind::Prompt, "名字？", "默认"}, keep);
    ASSERT_EQ(toolkit.dialogs.size(), 1u);
    const auto& prompt = toolkit.dialogs[0];
    EXPECT_EQ(prompt.parent, &toolkit.mainWindow());
    EXPECT_EQ(prompt.spec.title, "岚卷");
    EXPECT_EQ(prompt.spec.text, "名字？");
    ASSERT_TRUE(prompt.spec.textField);
    EXPECT_EQ(prompt.spec.textField->initialText, "默认");
    EXPECT_FALSE(answer);  // answered only when the user is done
    // Running the recorded callback stands for the user closing the dialog; the edited text, not
    // the initial one, must reach the page.
    prompt.done({0, "改过的"});
    // Both the answer and its text are optional, and the next line dereferences both.
    ASSERT_TRUE(answer && answer->text);
    EXPECT_EQ(*answer->text, "改过的");

    ui.fileChooser({.allowsMultiple = true}, [](auto) {});
    ASSERT_EQ(toolkit.openPanels.size(), 1u);
    EXPECT_TRUE(toolkit.openPanels[0].request.allowsMultiple);
}

}  // namespace
}  // namespace kiv::test
