// Loading the kernel: launch order, the file-system fallback, the watchdog, the automatic
// reloads and the startup-error page.
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "app/shell_fixture.h"
#include "bridge/kiv_bridge.h"
#include "common/glib_ptr.h"
#include "common/paths.h"

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// Follows the load from launch to a finished page or the error page by reading the toolkit's
// journal. This helper gives an entry's first position, or the journal's size when it is absent,
// so "less than size" means present and "equal to size" means absent. Load outcomes are simulated
// by calling the view's navigation callbacks and by setting its url and loading fields by hand.
// Tests that need particular delays replace the delegate before launch(), since the timings are
// given at construction. Timers and queued work advance only while a test pumps.
size_t indexOf(const Journal& journal, const std::string& entry) {
    return static_cast<size_t>(std::find(journal.begin(), journal.end(), entry) - journal.begin());
}

// Serves both as the file loaded without a server and as the address the error page then stands in
// for.
std::string fallbackIndex() { return paths::join(paths::resourcesDir(), "www/index.html"); }

TEST_F(ShellTest, LaunchStartsServerThenWindowThenMenusThenOneLoadOfTheBaseURL) {
    launch();
    const auto& journal = *toolkit.journal;
    ASSERT_FALSE(base().empty());
    EXPECT_EQ(base(), "http://127.0.0.1:" + std::to_string(test::shellServices().server.port()) + "/");
    size_t window = indexOf(journal, "window 岚卷"), menus = indexOf(journal, "menubar"),
           load = indexOf(journal, "load " + base());
    // Together the three comparisons also prove presence: a missing entry has the index size(),
    // which breaks one of them.
    EXPECT_LT(window, menus);
    EXPECT_LT(menus, load);
    EXPECT_LT(load, journal.size());
    // The second tryLoad finds the base URL already loading.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "load " + base()), 1);
    EXPECT_EQ(toolkit.lastSpec.width, 1200);
    EXPECT_EQ(toolkit.lastSpec.height, 800);
    EXPECT_EQ(toolkit.lastSpec.minWidth, 860);
    EXPECT_EQ(toolkit.lastSpec.minHeight, 560);
    EXPECT_EQ(toolkit.mainWindow().presented, 1);
}

TEST_F(ShellTest, PageScriptIsGatheredOffTheMainThreadAndTheKernelWaitsForIt) {
    // Holds the gathering back until the test releases it, so the state of the launch in the
    // meantime can be examined.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const std::thread::id mainThread = std::this_thread::get_id();
    // Atomic because the gathering thread writes these flags while the main thread may read them.
    std::atomic<bool> gatheredOnMain{false};
    std::atomic<bool> serverWasListening{false};
    BridgeWiring wiring;
    wiring.pageScriptValues = [&] {
        gatheredOnMain = std::this_thread::get_id() == mainThread;
        // The script names the frames it serves by the server's port.
        serverWasListening = test::shellServices().server.baseURL().has_value();
        // The wait is bounded, so gathering on the main thread by mistake ends in a failed
        // expectation after 3 s and not in a deadlock, as only the main thread calls set_value().
        released.wait_for(3s);  // on the main thread this would hold up the whole launch
        PageScriptValues values;
        values.appVersion = "gathered-9.9";
        return values;
    };
    delegate = std::make_shared<AppDelegate>(toolkit, test::shellServices(), wiring);
    delegate->applicationDidFinishLaunching();
    pumpFor(100ms);
    const auto& journal = *toolkit.journal;
    EXPECT_FALSE(gatheredOnMain);
    EXPECT_TRUE(serverWasListening);
    EXPECT_LT(indexOf(journal, "menubar"), journal.size()) << "the launch went on meanwhile";
    // An index equal to the journal's size means the load has not been journalled yet.
    EXPECT_EQ(indexOf(journal, "load " + base()), journal.size()) << "the kernel loaded without its page script";

    release.set_value();
    ASSERT_TRUE(pumpUntil([&] { return indexOf(journal, "load " + base()) < journal.size(); }));
    // The page script has to be installed before the load starts, or the first page would run
    // without it.
    EXPECT_LT(indexOf(journal, "script"), indexOf(journal, "load " + base()));
    EXPECT_NE(view().userScript.find("\"gathered-9.9\""), std::string::npos);
    // Gives a second, unwanted load the time to show up before the loads are counted.
    pumpFor(20ms);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "load " + base()), 1) << "both tryLoads waited; one load";
    delegate.reset();  // before the wiring it refers to
}

TEST_F(ShellTest, WithoutServerTheKernelLoadsFromFilesAndNoWatchdogRuns) {
    launchWithoutServer();
    const auto& journal = *toolkit.journal;
    // The second tryLoad finds the file loading already: a second load would cancel the first.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "file " + fallbackIndex()), 1);
    EXPECT_TRUE(log.contains("[KivApp] ⚠️ HTTP 服务未就绪，回退 file:// 加载"));
    view().url.clear();  // even a view without an address gets no watchdog
    pumpFor(500ms);
    EXPECT_FALSE(log.contains("[KivApp] ⚠️ 页面加载超时"));
    EXPECT_TRUE(view().substituteHTML.empty());
}

TEST_F(ShellTest, FinishedLoadLogsItsAddressAndStopsTheWatchdog) {
    launch();
    view().navigation.finished();
    EXPECT_TRUE(log.contains("[KivApp] 页面加载完成: " + base()));
    // Takes away the address that would itself keep the watchdog quiet, so the silence that
    // follows shows that finishing the load stopped it.
    view().url.clear();
    pumpFor(500ms);
    EXPECT_FALSE(log.contains("[KivApp] ⚠️ 页面加载超时"));
    // The address is still empty, which the log line writes as "?".
    view().navigation.finished();
    EXPECT_TRUE(log.contains("[KivApp] 页面加载完成: ?"));
}

TEST_F(ShellTest, WatchdogShowsTheErrorPageOnlyWithoutAnAddressOrAfterTwoReloads) {
    launch();
    pumpFor(500ms);  // a load is under way: its own outcome decides
    EXPECT_FALSE(log.contains("[KivApp] ⚠️ 页面加载超时"));

    view().url.clear();
    delegate->tryLoad();  // re-arms the watchdog; loads the base URL again
    // The new load may have filled in the address again, and a watchdog that finds one does not
    // report.
    view().url.clear();
    ASSERT_TRUE(pumpUntil([&] { return log.contains("[KivApp] ⚠️ 页面加载超时"); }, 2s));
    EXPECT_NE(view().substituteHTML.find("📖 岚卷 启动异常"), std::string::npos);
    EXPECT_EQ(view().url, base());  // the page stands in for the kernel, so its reload retries it
}

TEST_F(ShellTest, FailedLoadsReloadTwiceAfterTheDelayThenShowTheErrorPage) {
    // The two reloads take about 2 x 150 = 300 ms, far below the watchdog's 1500 ms, so only the
    // failures can bring up the error page.
    delegate = makeDelegate({.loadTimings = {.watchdogMs = 1500, .retryDelayMs = 150}});  // outlasts the reloads
    launch();
    auto loads = [&] { return std::count(toolkit.journal->begin(), toolkit.journal->end(), "load " + base()); };
    ASSERT_EQ(loads(), 1);
    // In round 1 one load is journalled and fails. The retry count becomes 1 at once, 100 ms later
    // there is still one load, and after the 150 ms delay there are two. Round 2 ends with three
    // loads.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        view().navigation.failedBeforeCommit("Connection refused");
        EXPECT_EQ(delegate->loadRetryCount(), attempt);
        EXPECT_TRUE(log.contains("[KivApp] 第 " + std::to_string(attempt) + " 次重试…"));
        pumpFor(100ms);
        EXPECT_EQ(loads(), attempt) << "reloaded before the delay";
        ASSERT_TRUE(pumpUntil([&] { return loads() == attempt + 1; }, 2s));
    }
    EXPECT_TRUE(view().substituteHTML.empty());
    // The third failure finds both retries used up, so it shows the error page at once and
    // schedules no reload.
    view().navigation.failedBeforeCommit("Connection refused");
    EXPECT_TRUE(log.contains("[KivApp] ❌ 页面加载失败: Connection refused"));
    EXPECT_NE(view().substituteHTML.find("重新加载"), std::string::npos);
    EXPECT_EQ(view().url, base());
    EXPECT_FALSE(log.contains("[KivApp] 第 3 次重试…"));
    // Showing the page ends the round: the next failure (after its button) reloads again.
    EXPECT_EQ(delegate->loadRetryCount(), 0);
    pumpFor(1600ms);  // past the watchdog's time, which the page ended
    EXPECT_FALSE(log.contains("[KivApp] ⚠️ 页面加载超时"));
}

TEST_F(ShellTest, ALoadWithoutAnswerTimesOutIsStoppedAndRetriedThenShowsTheErrorPage) {
    // The watchdog is set to 5 s to keep it out of the way: what ends each stalled load is the 300
    // ms request timeout.
    delegate = makeDelegate({.loadTimings = {.watchdogMs = 5000, .retryDelayMs = 50, .requestTimeoutMs = 300}});
    launch();
    auto loads = [&] { return std::count(toolkit.journal->begin(), toolkit.journal->end(), "load " + base()); };
    auto timedOut = [&] {
        // Kept in a local so that begin and end belong to the same container.
        auto lines = log.lines();
        return std::count(lines.begin(), lines.end(), "[KivApp] ❌ 页面加载失败: 请求超时");
    };
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // The server took the request and does not answer.
        view().loading = true;
        // Reporting the start is what sets the request timeout running.
        view().navigation.started();
        pumpFor(150ms);
        // Halfway through the 300 ms only the earlier rounds' timeouts are in the log: none in
        // round 1, two in round 3.
        EXPECT_EQ(timedOut(), attempt - 1) << "timed out early";
        ASSERT_TRUE(pumpUntil([&] { return timedOut() == attempt; }, 2s));
        EXPECT_FALSE(view().loading) << "the stalled load was left running";
        // The third timeout has no retry left, so no further load is awaited and the error page
        // must be there.
        if (attempt < 3) {
            EXPECT_TRUE(log.contains("[KivApp] 第 " + std::to_string(attempt) + " 次重试…"));
            ASSERT_TRUE(pumpUntil([&] { return loads() == attempt + 1; }, 2s));
        }
    }
    EXPECT_NE(view().substituteHTML.find("📖 岚卷 启动异常"), std::string::npos);
    EXPECT_EQ(view().url, base());
}

TEST_F(ShellTest, AnAnsweredOrEndedLoadDoesNotTimeOut) {
    delegate = makeDelegate({.loadTimings = {.watchdogMs = 5000, .retryDelayMs = 50, .requestTimeoutMs = 100}});
    launch();
    // A way for a started load to stop waiting for its answer; the name labels a failure in the
    // test output.
    struct Case {
        const char* name;
        std::function<void()> then;
    };
    const Case cases[] = {
        {"committed: the page arrives, however slowly", [&] { view().navigation.committed(); }},
        {"finished", [&] { view().navigation.finished(); }},
        {"failed, which is retried on its own", [&] { view().navigation.failedBeforeCommit("refused"); }},
        {"stopped without a report", [&] { view().loading = false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view().loading = true;
        view().navigation.started();
        c.then();
        // Three times the 100 ms timeout, so one still armed would have fired by now.
        pumpFor(300ms);
        EXPECT_FALSE(log.contains("[KivApp] ❌ 页面加载失败: 请求超时"));
        // Ends the round cleanly and resets the retry count, so the failed case does not carry
        // over into the next one.
        view().navigation.finished();
    }
    // A timeout stops the load it gives up on, so no "stop" entry confirms that none fired.
    EXPECT_EQ(std::count(toolkit.journal->begin(), toolkit.journal->end(), "stop"), 0);
}

TEST_F(ShellTest, FailureWithoutServerShowsTheErrorPageForTheKernelFile) {
    launchWithoutServer();
    view().navigation.failedBeforeCommit("not found");
    EXPECT_FALSE(log.contains("[KivApp] 第 1 次重试…"));
    // GLib returns a newly allocated string, which the smart pointer frees. The error page takes
    // the kernel file's address, so reloading it tries that file again.
    GCharPtr uri(g_filename_to_uri(fallbackIndex().c_str(), nullptr, nullptr));
    EXPECT_EQ(toolkit.journal->back(), std::string("substitute ") + uri.get());
}

TEST_F(ShellTest, FailureAfterCommitIsOnlyLogged) {
    launch();
    // Any reload, stop or substitute page would add an entry, so an unchanged size shows that the
    // failure led to no action.
    size_t before = toolkit.journal->size();
    view().navigation.failedAfterCommit("stopped");
    pumpFor(300ms);
    EXPECT_TRUE(log.contains("[KivApp] ❌ 导航失败: stopped"));
    EXPECT_EQ(toolkit.journal->size(), before);
    EXPECT_EQ(delegate->loadRetryCount(), 0);
}

TEST_F(ShellTest, FinishedLoadResetsTheRetryCount) {
    launch();
    view().navigation.failedBeforeCommit("x");
    // The count goes up when the failure is reported, not when the delayed reload runs.
    EXPECT_EQ(delegate->loadRetryCount(), 1);
    view().navigation.finished();
    EXPECT_EQ(delegate->loadRetryCount(), 0);
}

TEST_F(ShellTest, ReloadPageReloadsTheMainView) {
    delegate->reloadPage();  // no window yet: nothing to do
    launch();
    delegate->reloadPage();
    EXPECT_EQ(toolkit.journal->back(), "reload");
}

}  // namespace
}  // namespace kiv::test
