#pragma once
// The central object of the shell: runs the launch sequence, owns the main window, its kernel
// view and its bridge, loads the kernel, applies the kernel's window commands, decides where
// the kernel views may navigate and answers their script dialogs.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/kernel_loader.h"
#include "bridge/page_script.h"
#include "platform/shell_toolkit.h"

namespace kiv {

class KivBridge;
class KivHttpServer;
struct BridgeWiring;
class MiniWindow;
class EmbeddedBrowser;
class BrowserDownloadDelegate;

inline constexpr const char* APP_TITLE = "岚卷";

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    using LoadTimings = KernelLoader::Timings;

    // `wiring` (what the bridge answers, what its page script carries) outlives the delegate.
    AppDelegate(platform::ShellToolkit& toolkit, KivHttpServer& server, const BridgeWiring& wiring);
    AppDelegate(platform::ShellToolkit& toolkit, KivHttpServer& server);
    ~AppDelegate();

    // Application events, on the main thread.
    void applicationDidFinishLaunching();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    void applicationWillTerminate();

    void setupWindow();
    void tryLoad();
    void reloadPage();

    // Books the desktop handed over (file paths): the window comes to the front, the books are
    // imported off the main thread and announced to the kernel once it has loaded.
    void openFiles(std::vector<std::string> paths);

    const std::shared_ptr<KivBridge>& bridge() const { return bridge_; }
    platform::KernelWindow* window() const { return window_.get(); }
    int loadRetryCount() const { return loader_ ? loader_->retryCount() : 0; }
    bool chromeDark() const { return chromeDark_; }
    MiniWindow& miniWindow() { return *mini_; }
    EmbeddedBrowser& embeddedBrowser() { return *browser_; }
    // The browser pane's log file; tests keep theirs apart.
    void setBrowserLogPathForTesting(std::string path);
    void setLoadTimingsForTesting(LoadTimings timings);

private:
    // How the kernel views (main and mini) handle navigation and dialogs.
    platform::PolicyDecision decideKernelPolicy(const platform::NavigationAction& action) const;
    platform::UIEvents kernelUIEvents();
    void makeMiniWindow();
    void makeEmbeddedBrowser(std::string logPath);
    void wireBrowserDownloads(platform::BrowserView& pane);
    void installMenuBar();
    void preparePageScript();
    void pageScriptReady(PageScript script);
    void installPageScript();
    void startKernelLoad();
    void registerObservers();
    void windowClosed();

    // Events the shell raises on its own wait for a loaded kernel: sent while a page loads,
    // they would reach the page being replaced.
    void raiseKernelEvent(std::string script);

    // Load outcomes of the main web view.
    void makeKernelLoader();
    void kernelLoadStarted();
    void kernelLoaded();
    std::string kernelAddress() const;

    void setAlwaysOnTop(const nlohmann::json& userInfo);
    void applyChrome(const nlohmann::json& userInfo);

    platform::ShellToolkit& toolkit_;
    std::unique_ptr<platform::KernelWindow> window_;
    std::shared_ptr<platform::KernelView> webView_;
    const BridgeWiring& wiring_;
    std::shared_ptr<KivBridge> bridge_;
    KivHttpServer& server_;
    std::unique_ptr<KernelLoader> loader_;
    std::unique_ptr<MiniWindow> mini_;
    std::shared_ptr<EmbeddedBrowser> browser_;
    // Created with the pane.
    std::shared_ptr<BrowserDownloadDelegate> browserDD_;
    bool chromeDark_ = false;
    LoadTimings timings_;
    bool kernelReady_ = false;
    // The kernel is loaded only with its page script in place; a load asked for earlier waits.
    bool pageScriptRequested_ = false;
    std::optional<PageScript> pageScript_;
    bool pageScriptInstalled_ = false;
    bool kernelLoadWaiting_ = false;
    std::vector<std::string> pendingKernelEvents_;
};

}  // namespace kiv
