#pragma once
// The central object of the shell: runs the launch sequence, owns the main window, its kernel
// view and its bridge, and loads the kernel.
#include <memory>
#include <string>

#include "platform/shell_toolkit.h"

namespace kiv {

class KivBridge;
class KivHttpServer;

inline constexpr const char* APP_TITLE = "岚卷";

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate(platform::ShellToolkit& toolkit, KivHttpServer& server);

    // The launch sequence, on the main thread.
    void applicationDidFinishLaunching();

    void setupWindow();
    void tryLoad();

    const std::shared_ptr<KivBridge>& bridge() const { return bridge_; }
    platform::MainWindow* window() const { return window_.get(); }
    int loadRetryCount() const { return loadRetryCount_; }

private:
    void kernelLoaded();

    platform::ShellToolkit& toolkit_;
    std::unique_ptr<platform::MainWindow> window_;
    std::shared_ptr<platform::KernelView> webView_;
    std::shared_ptr<KivBridge> bridge_;
    KivHttpServer& server_;
    int loadRetryCount_ = 0;
};

}  // namespace kiv
