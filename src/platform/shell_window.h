#pragma once
// The shell's top-level windows, behind an interface so the shell's logic runs headless in tests.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/kernel_view.h"

namespace kiv::platform {

// A window's place on the screen as the window manager has it: the top-left corner of its
// frame and its size, in points, from the screen's top-left corner.
struct Frame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct WindowSpec {
    std::string title;
    int width = 1200;  // content size
    int height = 800;
    int minWidth = 860;
    int minHeight = 560;
    bool minimizable = true;
    bool showsMenuBar = true;
    // Floating from the first moment: a window manager may not hear a change asked for while
    // the window is still being mapped.
    bool keepAbove = false;
    // Where the frame's top-left corner goes; none: centred on the screen.
    std::optional<std::pair<int, int>> topLeft;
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
    virtual Frame frame() const = 0;
    // As if the user clicked the close button: the close handler runs.
    virtual void close() = 0;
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

class BrowserView;

// A window whose whole content is one kernel view.
class KernelWindow : public ShellWindow {
public:
    virtual std::shared_ptr<KernelView> kernelView() = 0;
    // A browser pane laid over the kernel view: hidden, 0 × 0, with that user agent and no
    // script bridge, sharing the kernel view's cookies and site data.
    virtual std::shared_ptr<BrowserView> addBrowserPane(const std::string& userAgent) = 0;
    // The kernel view's size in points, (width, height).
    virtual std::pair<int, int> contentSize() const = 0;
    // Runs whenever that size has changed.
    virtual void setResizeHandler(std::function<void()> handler) = 0;
};

}  // namespace kiv::platform
