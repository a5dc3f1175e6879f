#pragma once
#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "common/glib_ptr.h"
#include "platform/shell_window.h"

namespace kiv {
class KivBridge;
}

namespace kiv::gtk {

class GtkKernelView;

// A GtkApplicationWindow with a GtkHeaderBar title bar whose whole content is a kernel view.
// Its chrome is styled through a CSS provider scoped to this window's widget name. Closing it
// hides it; it is destroyed with this object.
class GtkKernelWindow final : public platform::KernelWindow {
public:
    GtkKernelWindow(GtkApplication* app, const platform::WindowSpec& spec, const std::shared_ptr<KivBridge>& bridge);
    ~GtkKernelWindow() override;
    GtkKernelWindow(const GtkKernelWindow&) = delete;
    GtkKernelWindow& operator=(const GtkKernelWindow&) = delete;

    GtkWindow* gtkWindow() const { return GTK_WINDOW(window_.get()); }

    std::shared_ptr<platform::KernelView> kernelView() override;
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
    void restyle();

    GObjectPtr<GtkWidget> window_;  // survives the toolkit's destroy until this object goes
    GtkWidget* headerBar_ = nullptr;
    GObjectPtr<GtkCssProvider> css_;
    guint fitSource_ = 0;
    std::shared_ptr<GtkKernelView> view_;
    platform::WindowSpec spec_;
    std::function<void()> closeHandler_;
    std::optional<platform::Appearance> appearance_;
    std::optional<platform::Rgba> background_;
    bool transparentTitleBar_ = false;
};

}  // namespace kiv::gtk
