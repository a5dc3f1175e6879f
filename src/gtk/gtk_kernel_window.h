#pragma once
#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "common/glib_ptr.h"
#include "platform/script_message_sink.h"
#include "platform/shell_window.h"

namespace kiv {
}

namespace kiv::gtk {

class GtkBrowserView;
class GtkKernelView;

// A GtkApplicationWindow with a GtkHeaderBar title bar whose whole content is a kernel view,
// in an overlay that can lay a browser pane over it.
// Its chrome is styled through a CSS provider scoped to this window's widget name. Closing it
// hides it; it is destroyed with this object.
class GtkKernelWindow final : public platform::KernelWindow {
public:
    GtkKernelWindow(GtkApplication* app, const platform::WindowSpec& spec, const std::shared_ptr<platform::ScriptMessageSink>& bridge);
    ~GtkKernelWindow() override;
    GtkKernelWindow(const GtkKernelWindow&) = delete;
    GtkKernelWindow& operator=(const GtkKernelWindow&) = delete;

    GtkWindow* gtkWindow() const { return GTK_WINDOW(window_.get()); }

    std::shared_ptr<platform::KernelView> kernelView() override;
    std::shared_ptr<platform::BrowserView> addBrowserPane(const std::string& userAgent) override;
    std::pair<int, int> contentSize() const override;
    void setResizeHandler(std::function<void()> handler) override { resizeHandler_ = std::move(handler); }
    void present() override;
    bool isVisible() const override;
    platform::Frame frame() const override;
    void close() override;
    void setKeepAbove(bool above) override;
    void setAppearance(platform::Appearance appearance) override;
    void setBackgroundColor(const platform::Rgba& colour) override;
    void setTitleBarTransparent() override;
    void setCloseHandler(std::function<void()> handler) override;

private:
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean onFirstMap(GtkWidget* widget, GdkEvent*, gpointer self);
    static gboolean fitContent(gpointer self);
    static gboolean placePane(GtkOverlay*, GtkWidget* child, GdkRectangle* where, gpointer self);
    static void onContentAllocated(GtkWidget*, GdkRectangle* allocation, gpointer self);
    void restyle();

    GObjectPtr<GtkWidget> window_;  // survives the toolkit's destroy until this object goes
    GtkWidget* headerBar_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    std::weak_ptr<GtkBrowserView> pane_;
    GObjectPtr<GtkCssProvider> css_;
    guint fitSource_ = 0;
    std::shared_ptr<GtkKernelView> view_;
    platform::WindowSpec spec_;
    std::function<void()> closeHandler_;
    std::function<void()> resizeHandler_;
    std::pair<int, int> allocatedSize_{0, 0};
    std::optional<platform::Appearance> appearance_;
    std::optional<platform::Rgba> background_;
    bool transparentTitleBar_ = false;
};

}  // namespace kiv::gtk
