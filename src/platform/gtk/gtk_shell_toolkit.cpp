/*
 * Builds the main window as a GTK application window that holds one kernel view and nothing else.
 * createMainWindow hands the bridge to GtkMainWindow, whose constructor makes the view first, then
 * the window around it, and shows both at once. Callers get the window as sole owners but share
 * the view, which can therefore outlive the window object.
 */
#include "platform/gtk/gtk_shell_toolkit.h"

#include "platform/gtk/gtk_kernel_view.h"

namespace kiv::gtk {
namespace {

class GtkMainWindow final : public platform::MainWindow {
public:
    GtkMainWindow(GtkApplication* app, const platform::MainWindowSpec& spec, const std::shared_ptr<KivBridge>& bridge)
        : view_(std::make_shared<GtkKernelView>(bridge)) {
        window_ = gtk_application_window_new(app);
        g_object_ref(window_);  // survives the toolkit's destroy until this object goes
        gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window_), spec.width, spec.height);
        GdkGeometry hints{};
        hints.min_width = spec.minWidth;
        hints.min_height = spec.minHeight;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        gtk_container_add(GTK_CONTAINER(window_), view_->widget());
        gtk_widget_show_all(window_);
    }

    // Destroy comes before unref: the constructor's reference keeps window_ a valid pointer here
    // even if GTK has already torn the window down, and the unref may free it. view_ is released
    // only after this body.
    ~GtkMainWindow() override {
        gtk_widget_destroy(window_);
        g_object_unref(window_);
    }

    std::shared_ptr<platform::KernelView> kernelView() override { return view_; }

    void present() override { gtk_window_present(GTK_WINDOW(window_)); }

private:
    GtkWidget* window_ = nullptr;
    std::shared_ptr<GtkKernelView> view_;
};

}  // namespace

std::unique_ptr<platform::MainWindow> GtkShellToolkit::createMainWindow(const platform::MainWindowSpec& spec,
                                                                      const std::shared_ptr<KivBridge>& bridge) {
    return std::make_unique<GtkMainWindow>(app_, spec, bridge);
}

}  // namespace kiv::gtk
