// The embedded browser pane: its frame from the kernel's rectangle, the fallback frame and the
// rate-limited ask, the browser commands, addresses, the account host, and its log file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "app/shell_fixture.h"
#include "common/files.h"
#include "common/notification_center.h"
#include "windows/browser_log.h"
#include "windows/browser_rect.h"
#include "windows/embedded_browser.h"

namespace kiv::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::Frame;

TEST(BrowserRect, TheReservedRectangleLessItsTopBandIsThePanesFrame) {
    struct Case {
        json command;
        std::optional<Frame> frame;
    };
    // The top 24 units belong to the band: y grows by 24 and the height shrinks by as much, so 100
    // and 500 become 124 and 476. Results are rounded, as 20.6 + 24 = 44.6 gives 45 and 300.5
    // gives 301. A height of 32 leaves 8, the smallest accepted; 31 leaves 7 and yields no frame.
    const Case cases[] = {
        {{{"rect", {{"x", 0}, {"y", 100}, {"w", 800}, {"h", 500}}}}, Frame{0, 124, 800, 476}},
        {{{"rect", {{"x", 10.4}, {"y", 20.6}, {"w", 300.5}, {"h", 200}}}}, Frame{10, 45, 301, 176}},
        {{{"rect", {{"w", 100}, {"h", 100}}}}, Frame{0, 24, 100, 76}},                       // missing members are 0
        {{{"rect", {{"x", "5"}, {"y", true}, {"w", 100}, {"h", 32}}}}, Frame{0, 24, 100, 8}},  // non-numbers too
        {{{"rect", {{"x", 0}, {"y", 0}, {"w", 5}, {"h", 500}}}}, std::nullopt},                // narrower than 8
        {{{"rect", {{"x", 0}, {"y", 0}, {"w", 500}, {"h", 31}}}}, std::nullopt},               // lower than 8 below the band
        {{{"rect", nullptr}}, std::nullopt},
        {{{"rect", json::array({0, 0, 800, 500})}}, std::nullopt},
        {json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.dump());
        auto frame = paneFrameForRect(c.command);
        // Asserted, so that the loop does not go on to read a frame that is missing on one side.
        ASSERT_EQ(frame.has_value(), c.frame.has_value());
        if (frame) {
            EXPECT_EQ(frameText(*frame), frameText(*c.frame));
        }
    }
}

TEST(BrowserRect, TheFallbackFrameSitsAtTheBottomLeft) {
    // The frames end at the lower edge of the content: 160 + 640 = 800, and 90 + 160 = 250 below.
    // The second window is just 200 wide, yet the pane keeps a width of 240. Without a known
    // content size, a fixed frame is used.
    EXPECT_EQ(frameText(fallbackPaneFrame(std::pair{1200, 800})), "(0, 160, 1200, 640)");
    EXPECT_EQ(frameText(fallbackPaneFrame(std::pair{200, 250})), "(0, 90, 240, 160)");
    EXPECT_EQ(frameText(fallbackPaneFrame(std::nullopt)), "(0, 0, 900, 600)");
}

TEST(BrowserAddress, BareHostsGetHttpsOthersStayAsTheyAre) {
    struct Case {
        const char* raw;
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"example.com", "https://example.com", true},
        {"  example.com/书?q=1 \n", "https://example.com/书?q=1", true},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/a", true},
        {"ftp://example.org/file", "ftp://example.org/file", true},
        {"about:blank", "about:blank", true},
        {" \t\n", "", false},
        {"hello world", "https://hello world", false},
        {"https://exa mple.com", "https://exa mple.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(browserAddressText(c.raw), c.text);
        // A blank input leaves no text, so there is no address to judge and its valid flag is not
        // used.
        if (*c.text) {
            EXPECT_EQ(isBrowserAddress(c.text), c.valid);
        }
    }
}

class BrowserPaneTest : public ShellTest {
protected:
    void SetUp() override {
        delegate = makeDelegate({.loadTimings = kQuickLoads,
                                 .browserRectTimings = {.askDelayMs = 40, .askIntervalMs = 300},
                                 .browserLogPath = logFile});
        launch();
    }

    void command(const char* name, json userInfo) {
        NotificationCenter::shared().post(name, nullptr, std::move(userInfo));
        // Long enough for the command to take effect, yet shorter than the 40 ms delay, so a test
        // can still see that no ask has gone out.
        pumpFor(10ms);
    }
    FakeBrowserView* pane() { return toolkit.mainWindow().pane.get(); }
    // Counts the scripts equal to the ask, so other scripts sent to the main view do not disturb
    // the number.
    size_t asks() {
        return static_cast<size_t>(std::count(view().scripts.begin(), view().scripts.end(), kAskBrowserRectScript));
    }
    std::string browserLog() { return files::read(logFile).value_or(""); }

    TempDir dir;
    // Declared after dir, because its value is made from it.
    std::string logFile = dir.file("browser.log");
};

TEST_F(BrowserPaneTest, ShowWithoutAddressMakesAnEmptyPaneOnTheFallbackFrameAndAsksOnce) {
    command(kivBrowser, {{"op", "show"}, {"rect", nullptr}, {"url", ""}, {"src", "main"}});
    ASSERT_NE(pane(), nullptr);
    EXPECT_EQ(toolkit.mainWindow().paneUserAgent, kSafariUserAgent);
    EXPECT_FALSE(pane()->hidden);
    EXPECT_EQ(toolkit.journal->back(), "pane blank");
    // The window's content is 1200 by 800 here, which gives the first of the fallback frames
    // tested above.
    EXPECT_EQ(frameText(pane()->paneFrame), "(0, 160, 1200, 640)");
    EXPECT_EQ(asks(), 0u);  // asked after the delay
    ASSERT_TRUE(pumpUntil([&] { return asks() == 1; }, 1s));
    auto text = browserLog();
    EXPECT_NE(text.find(" UA 已设置为 Safari 风格\n"), std::string::npos);
    EXPECT_NE(text.find(" 创建内嵌 WKWebView\n"), std::string::npos);

    // A later "show" on a pane that has a page loads nothing new.
    pane()->currentURL = "https://example.com/";
    size_t before = toolkit.journal->size();
    command(kivBrowserOpen, {{"url", ""}});
    // An unchanged journal means the pane was given no command at all, not even a blank page.
    EXPECT_EQ(toolkit.journal->size(), before);
}

TEST_F(BrowserPaneTest, TinyRectanglesAreIgnoredAndTheKernelIsAskedOnceIn350Ms) {
    command(kivBrowser, {{"op", "load"}, {"rect", {{"x", 0}, {"y", 100}, {"w", 800}, {"h", 500}}}});
    ASSERT_NE(pane(), nullptr);
    EXPECT_EQ(frameText(pane()->paneFrame), "(0, 124, 800, 476)");
    EXPECT_EQ(asks(), 0u);  // a good rectangle needs no ask

    // The three commands arrive within the delay or the interval of one ask, so they must share
    // it.
    for (int i = 0; i < 3; ++i) command(kivBrowser, {{"op", "frame"}, {"rect", {{"x", 0}, {"y", 0}, {"w", 5}, {"h", 5}}}});
    EXPECT_EQ(frameText(pane()->paneFrame), "(0, 124, 800, 476)");  // a usable frame is kept
    pumpFor(150ms);
    EXPECT_EQ(asks(), 1u);
    // Together with the 150 ms before, about 400 ms have passed, more than the interval of 300.
    // The next command has no rectangle, which also calls for an ask.
    pumpFor(250ms);  // past the interval: the next ask goes out
    command(kivBrowser, {{"op", "frame"}});
    ASSERT_TRUE(pumpUntil([&] { return asks() == 2; }, 1s));

    // The pane hidden: nobody is asked.
    command(kivBrowser, {{"op", "hide"}});
    // Waits out the interval first. Otherwise the silence after the resize could come from the
    // rate limit and not from the hidden pane.
    pumpFor(350ms);
    toolkit.mainWindow().resizeHandler();
    pumpFor(150ms);
    EXPECT_EQ(asks(), 2u);
}

TEST_F(BrowserPaneTest, ResizingTheMainWindowAsksForTheRectangle) {
    // A good rectangle causes no ask of its own, so the one counted below must come from the
    // resize.
    command(kivBrowser, {{"op", "load"}, {"rect", {{"x", 0}, {"y", 0}, {"w", 800}, {"h", 500}}}});
    toolkit.mainWindow().resizeHandler();
    ASSERT_TRUE(pumpUntil([&] { return asks() == 1; }, 1s));
}

TEST_F(BrowserPaneTest, CommandsActOnThePaneOnlyOnceItExists) {
    // None of these creates a pane, not even "home", which has no address here.
    for (const char* op : {"back", "forward", "reload", "stop", "hide", "close", "frame", "home"})
        command(kivBrowser, {{"op", op}});
    EXPECT_EQ(pane(), nullptr);
    command(kivBrowser, {{"op", "home"}, {"url", "example.com"}});  // created, not shown
    ASSERT_NE(pane(), nullptr);
    EXPECT_TRUE(pane()->hidden);
    // The bare host has been given its scheme by the time the pane loads it.
    EXPECT_EQ(toolkit.journal->back(), "pane load https://example.com");
    for (const char* op : {"back", "forward", "reload", "stop"}) {
        command(kivBrowser, {{"op", op}});
        EXPECT_EQ(toolkit.journal->back(), std::string("pane ") + op);
    }
    command(kivBrowser, {{"op", "load"}, {"url", "about:blank"}});
    EXPECT_FALSE(pane()->hidden);
    EXPECT_EQ(toolkit.journal->back(), "pane load about:blank");
    // Closing hides the pane but keeps the object, so the next command can show it again.
    command(kivBrowser, {{"op", "close"}});
    EXPECT_TRUE(pane()->hidden);
    // The capital letter makes this a different op from "hide", as names are compared exactly.
    command(kivBrowser, {{"op", "Hide"}, {"url", "ftp://example.org/f"}});  // unknown ops show
    EXPECT_FALSE(pane()->hidden);
    EXPECT_EQ(toolkit.journal->back(), "pane load ftp://example.org/f");
    command(kivBrowser, {{"op", "load"}, {"url", "hello world"}});
    // The journal still ends with the load before: the invalid address went to the log and not to
    // the pane.
    EXPECT_EQ(toolkit.journal->back(), "pane load ftp://example.org/f");
    EXPECT_NE(browserLog().find(" URL 非法: https://hello world\n"), std::string::npos);
    // The zero frame is from the "home" load further up, when the hidden pane had not been placed
    // yet.
    EXPECT_NE(browserLog().find(" 开始加载 https://example.com frame=(0, 0, 0, 0)\n"), std::string::npos);
}

TEST_F(BrowserPaneTest, ItsProgressReachesTheMainKernel) {
    command(kivBrowser, {{"op", "load"}, {"url", "example.com"}, {"rect", {{"w", 800}, {"h", 500}}}});
    pane()->currentTitle = "It's";
    pane()->navigation.finished();
    // The two flags are false because nothing was navigated back or forward to; the apostrophe
    // needs no escape between double quotes.
    EXPECT_EQ(view().scripts.back(),
              "window.KivNative && window.KivNative.onBrowserNav && window.KivNative.onBrowserNav("
              "\"https://example.com\", \"It's\", false, false, \"done\", \"\");");
}

TEST(EmbeddedBrowserAccount, AServicePageLoadsOnlyAfterTheCookieIsMirrored) {
    TempDir dir;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    auto paneView = std::make_shared<FakeBrowserView>(journal);
    // Keeps the continuation that the browser hands over, so the test decides when the cookie
    // counts as mirrored.
    std::function<void()> mirrored;
    auto browser = std::make_shared<EmbeddedBrowser>(EmbeddedBrowserHost{
        .createPane = [&] { return paneView; },
        .contentSize = [] { return std::optional<std::pair<int, int>>{}; },
        .mainView = [] { return std::shared_ptr<platform::WebView>(); },
        .account = {.serviceBaseURL = [] { return std::string("https://Account.Example.com/api/"); },
                    .mirrorCookie = [&](std::function<void()> then) { mirrored = std::move(then); }},
        .paneCreated = {},
        .logPath = dir.file("log"),
    });
    // The address has no scheme and the service's host is written with capitals, so the match must
    // work on the completed address and ignore case.
    browser->loadBrowserURL("account.example.com/login");
    EXPECT_TRUE(journal->empty());
    // Asserted, since calling an empty function on the next line would throw.
    ASSERT_TRUE(mirrored);
    mirrored();
    // The load may come through the main context after the continuation has run, so it is waited
    // for.
    ASSERT_TRUE(pumpUntil([&] { return !journal->empty(); }, 1s));
    EXPECT_EQ(journal->back(), "pane load https://account.example.com/login");

    // Emptied, so that a second request to mirror would be noticed. The load that follows is
    // checked without pumping.
    mirrored = {};
    browser->loadBrowserURL("https://example.com/");  // another host: at once
    EXPECT_FALSE(mirrored);
    EXPECT_EQ(journal->back(), "pane load https://example.com/");
}

TEST(BrowserLog, LinesAreAppendedWithTheUtcTime) {
    TempDir dir;
    std::string path = dir.file("browser.log");
    appendBrowserLog(path, "first");
    appendBrowserLog(path, "第二 行");
    auto text = files::read(path).value_or("");
    // The expression has to match the whole text, so there are exactly two lines, in the order
    // written, with nothing before or after them.
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000 first\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000 第二 行\n)")))
        << text;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask leaves the permission bits: read and write for the owner, nothing for anybody else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(BrowserLog, WhatIsNotARegularFileOfTheUserIsLeftAlone) {
    TempDir dir;
    std::string target = dir.write("precious.txt", "keep me\n");
    std::string link = dir.file("link.log");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    appendBrowserLog(link, "planted");
    // Two things are checked: the target's content is unchanged, and the link has not been
    // replaced by a file.
    EXPECT_EQ(files::read(target), "keep me\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    std::string dangling = dir.file("dangling.log");
    // The target does not exist, so an open that followed the link would create it.
    ASSERT_EQ(::symlink(dir.file("made-through-link").c_str(), dangling.c_str()), 0);
    appendBrowserLog(dangling, "planted");
    EXPECT_FALSE(std::filesystem::exists(dir.file("made-through-link")));

    std::string fifo = dir.file("fifo.log");
    // Opening a pipe for writing normally blocks until there is a reader, and this one has none.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    appendBrowserLog(fifo, "no reader");  // returns at once instead of waiting for one

    // Giving a file to another user takes root, so the case is skipped for others. Root could
    // write to the file regardless of its mode, so what is tested is a check of the owner and not
    // of the permissions.
    if (::geteuid() == 0) {
        std::string foreign = dir.write("foreign.log", "theirs\n");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        appendBrowserLog(foreign, "mine");
        EXPECT_EQ(files::read(foreign), "theirs\n");
    }
}

}  // namespace
}  // namespace kiv::test
