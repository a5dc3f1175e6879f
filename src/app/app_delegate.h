#pragma once
// The central object of the shell: runs the launch sequence, owns the main window, its kernel
// view and its bridge, loads the kernel, applies the kernel's window commands, decides where
// the kernel views may navigate and answers their script dialogs.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell_services.h"
#include "platform/shell_toolkit.h"
#include "windows/app_title.h"
#include "windows/browser_log.h"
#include "windows/embedded_browser.h"
#include "windows/kernel_loader.h"
#include "windows/main_kernel.h"

namespace kiv {

class KivBridge;
struct BridgeWiring;
class MiniWindow;
class BrowserDownloadDelegate;

// The delays of the kernel windows' loads and of the browser pane's layout asks, and the pane's
// log file: the shipped ones unless a run chooses others.
struct AppDelegateOptions {
    KernelLoader::Timings loadTimings;
    BrowserRectTimings browserRectTimings;
    std::string browserLogPath = kBrowserLogPath;
};

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    // `services` and `wiring` (what the bridge answers, what its page script carries) outlive the
    // delegate.
    AppDelegate(platform::ShellToolkit& toolkit, const ShellServices& services, const BridgeWiring& wiring,
                AppDelegateOptions options = {});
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
    int loadRetryCount() const { return kernel_->retryCount(); }
    bool chromeDark() const { return chromeDark_; }
    MiniWindow& miniWindow() { return *mini_; }
    EmbeddedBrowser& embeddedBrowser() { return *browser_; }
    // What the composition root handed over, for test programs that look into it.
    const ShellServices& services() const { return services_; }

private:
    // How the kernel views (main and mini) handle navigation and dialogs.
    platform::PolicyDecision decideKernelPolicy(const platform::NavigationAction& action) const;
    platform::UIEvents kernelUIEvents();
    void makeMiniWindow(KernelLoader::Timings loadTimings);
    void makeEmbeddedBrowser(std::string logPath, BrowserRectTimings rectTimings);
    void wireBrowserDownloads(platform::BrowserView& pane);
    void installMenuBar();
    void registerObservers();
    void windowClosed();

    void setAlwaysOnTop(const nlohmann::json& userInfo);
    void applyChrome(const nlohmann::json& userInfo);

    platform::ShellToolkit& toolkit_;
    std::unique_ptr<platform::KernelWindow> window_;
    const BridgeWiring& wiring_;
    std::shared_ptr<KivBridge> bridge_;
    const ShellServices services_;
    std::shared_ptr<MainKernel> kernel_;
    std::unique_ptr<MiniWindow> mini_;
    std::shared_ptr<EmbeddedBrowser> browser_;
    // Created with the pane.
    std::shared_ptr<BrowserDownloadDelegate> browserDD_;
    bool chromeDark_ = false;
};

}  // namespace kiv
