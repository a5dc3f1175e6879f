#pragma once
// The windows the application shell builds, behind an interface so the shell's logic runs
// headless in tests.
#include <memory>
#include <string>

#include "platform/kernel_view.h"

namespace kiv {
class KivBridge;
}

namespace kiv::platform {

struct MainWindowSpec {
    std::string title;
    int width = 1200;
    int height = 800;
    int minWidth = 860;
    int minHeight = 560;
};

class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual std::shared_ptr<KernelView> kernelView() = 0;
    // Brings the window to the front as the key window.
    virtual void present() = 0;
};

class ShellToolkit {
public:
    virtual ~ShellToolkit() = default;
    // A window whose whole content is a kernel view wired to the bridge: the bridge answers the
    // "kiv" script messages and its page script is injected at document start in all frames.
    virtual std::unique_ptr<MainWindow> createMainWindow(const MainWindowSpec& spec,
                                                         const std::shared_ptr<KivBridge>& bridge) = 0;
};

}  // namespace kiv::platform
