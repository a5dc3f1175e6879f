#pragma once
// The shell's top-level windows, behind an interface so the shell's logic runs headless in tests.
#include <functional>
#include <memory>
#include <string>

#include "platform/kernel_view.h"

namespace kiv::platform {

struct WindowSpec {
    std::string title;
    int width = 1200;  // content size
    int height = 800;
    int minWidth = 860;
    int minHeight = 560;
};

enum class Appearance { Light, Dark };

struct Rgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

class ShellWindow {
public:
    virtual ~ShellWindow() = default;
    // Shows the window in front as the key window and activates the application.
    virtual void present() = 0;
    virtual bool isVisible() const = 0;
    // Floating above ordinary windows, or back to the normal level.
    virtual void setKeepAbove(bool above) = 0;
    // Dark or light title bar text and controls.
    virtual void setAppearance(Appearance appearance) = 0;
    virtual void setBackgroundColor(const Rgba& colour) = 0;
    // The title bar takes the window's background, shows no title text and no separator line.
    virtual void setTitleBarTransparent() = 0;
    // Runs after the user closed the window; the window is then hidden, not destroyed.
    virtual void setCloseHandler(std::function<void()> handler) = 0;
};

// A window whose whole content is one kernel view.
class KernelWindow : public ShellWindow {
public:
    virtual std::shared_ptr<KernelView> kernelView() = 0;
};

}  // namespace kiv::platform
