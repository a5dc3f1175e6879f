/*
 * Builds a window whose content is an overlay holding the kernel view, and keeps its size,
 * position and styling in step with what was asked for. The constructor shows the window at once;
 * an idle callback and the first map event then correct the size and position, which can only be
 * measured later. Overlay signals place the browser pane and report size changes. The appearance
 * setters just store their value and call restyle, which rebuilds the whole style sheet from the
 * stored state.
 */
#include "gtk/gtk_kernel_window.h"

#include <string>

#include "platform/css_colour.h"
#include "gtk/gtk_browser_view.h"
#include "gtk/gtk_kernel_view.h"

namespace kiv::gtk {
namespace {

// Gives each window a distinct widget name, starting with "kiv-window-1", which restyle uses as
// its CSS selector. Numbers are not reused when a window goes.
int nextWindowNumber = 1;

}  // namespace

GtkKernelWindow::GtkKernelWindow(GtkApplication* app, const platform::WindowSpec& spec,
                                 const std::shared_ptr<platform::ScriptMessageSink>& bridge)
    : view_(std::make_shared<GtkKernelView>(bridge)), spec_(spec) {
    // GTK holds the first reference to a toplevel window itself, so an extra one is taken for
    // window_ to own.
    window_.reset(GTK_WIDGET(g_object_ref(gtk_application_window_new(app))));
    gtk_widget_set_name(window_.get(), ("kiv-window-" + std::to_string(nextWindowNumber++)).c_str());
    gtk_window_set_title(GTK_WINDOW(window_.get()), spec.title.c_str());

    headerBar_ = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(headerBar_), TRUE);
    // The layout lists the buttons left and right of the colon, so ":close" leaves a single close
    // button on the right.
    if (!spec.minimizable) gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(headerBar_), ":close");
    gtk_header_bar_set_title(GTK_HEADER_BAR(headerBar_), spec.title.c_str());
    gtk_window_set_titlebar(GTK_WINDOW(window_.get()), headerBar_);

    // The kernel view's request is the smallest content the window may have.
    gtk_widget_set_size_request(view_->widget(), spec.minWidth, spec.minHeight);
    overlay_ = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay_), view_->widget());
    g_signal_connect(overlay_, "get-child-position", G_CALLBACK(placePane), this);
    g_signal_connect(overlay_, "size-allocate", G_CALLBACK(onContentAllocated), this);
    gtk_container_add(GTK_CONTAINER(window_.get()), overlay_);
    gtk_window_set_default_size(GTK_WINDOW(window_.get()), spec.width, spec.height);
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_.get()), spec.showsMenuBar);
    gtk_window_set_keep_above(GTK_WINDOW(window_.get()), spec.keepAbove);
    // The position is requested here and corrected in onFirstMap. That handler has to be connected
    // before the window is shown below, or the first map would be missed.
    if (spec.topLeft) {
        gtk_window_move(GTK_WINDOW(window_.get()), spec.topLeft->first, spec.topLeft->second);
        g_signal_connect(window_.get(), "map-event", G_CALLBACK(onFirstMap), this);
    } else
        gtk_window_set_position(GTK_WINDOW(window_.get()), GTK_WIN_POS_CENTER);

    // The provider applies to the whole screen, so the rules that restyle writes must all start
    // with this window's name or they would affect other windows.
    css_.reset(gtk_css_provider_new());
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_.get()), GTK_STYLE_PROVIDER(css_.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_signal_connect(window_.get(), "delete-event", G_CALLBACK(onDelete), this);
    gtk_widget_show_all(window_.get());
    // The id is kept so that the destructor can cancel the callback if the window goes before it
    // runs.
    fitSource_ = g_idle_add(fitContent, this);
}

// The handlers are disconnected before the widget is destroyed, so tearing it down cannot call
// back into this object. The screen is also asked from the window, so the provider has to be
// removed before gtk_widget_destroy.
GtkKernelWindow::~GtkKernelWindow() {
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    g_signal_handlers_disconnect_by_data(overlay_, this);
    if (fitSource_) g_source_remove(fitSource_);
    gtk_style_context_remove_provider_for_screen(gtk_widget_get_screen(window_.get()), GTK_STYLE_PROVIDER(css_.get()));
    gtk_widget_destroy(window_.get());
}

gboolean GtkKernelWindow::fitContent(gpointer self) {
    // The window's designed size is its content's. A GTK window's size leaves out its title bar but takes
    // in the menu bar that the application window shows above its content (installed right
    // after the window, hence the idle).
    auto* me = static_cast<GtkKernelWindow*>(self);
    // Returning G_SOURCE_REMOVE ends the source, so its id must be forgotten or the destructor
    // would try to remove it a second time.
    me->fitSource_ = 0;
    int menuBarHeight = 0;
    // forall also visits internal children, and the menu bar is one; gtk_container_foreach would
    // pass over it. With a designed height of 600 and a menu bar 30 high, the window is resized to
    // 630. Without a visible menu bar the height stays 600.
    gtk_container_forall(
        GTK_CONTAINER(me->window_.get()),
        [](GtkWidget* child, gpointer height) {
            if (GTK_IS_MENU_BAR(child) && gtk_widget_get_visible(child))
                gtk_widget_get_preferred_height(child, nullptr, static_cast<int*>(height));
        },
        &menuBarHeight);
    gtk_window_resize(GTK_WINDOW(me->window_.get()), me->spec_.width, me->spec_.height + menuBarHeight);
    return G_SOURCE_REMOVE;
}

gboolean GtkKernelWindow::onFirstMap(GtkWidget* widget, GdkEvent*, gpointer self) {
    // GTK places a window with a client-side title bar by the area inside the borders it
    // draws; the frame asked for is the whole one, borders included, as frame() reports it.
    auto* me = static_cast<GtkKernelWindow*>(self);
    // Runs once only, so a window that is hidden and shown again is not pulled back to its first
    // position.
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(onFirstMap), self);
    platform::Frame now = me->frame();
    // Example: asked for (100, 80) and placed with its frame at (74, 57), the window is off by
    // (26, 23), and that difference is added to the position GTK reports. topLeft is set here,
    // since the handler is connected only in that case.
    int dx = me->spec_.topLeft->first - now.x, dy = me->spec_.topLeft->second - now.y;
    if (dx == 0 && dy == 0) return FALSE;
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    gtk_window_move(GTK_WINDOW(widget), x + dx, y + dy);
    return FALSE;
}

// The window is hidden before the close handler runs, so the handler already sees isVisible() as
// false. Returning TRUE stops GTK from destroying the window, which can therefore be presented
// again.
gboolean GtkKernelWindow::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* me = static_cast<GtkKernelWindow*>(self);
    gtk_widget_hide(me->window_.get());
    if (me->closeHandler_) me->closeHandler_();
    return TRUE;
}

std::shared_ptr<platform::KernelView> GtkKernelWindow::kernelView() { return view_; }

std::shared_ptr<platform::BrowserView> GtkKernelWindow::addBrowserPane(const std::string& userAgent) {
    auto pane = std::make_shared<GtkBrowserView>(userAgent);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), pane->widget());  // hidden until shown
    // Only a weak reference is kept: the caller decides how long the pane object lives. A second
    // call replaces it, and placePane then recognises the newer pane only.
    pane_ = pane;
    return pane;
}

// Measures the overlay, so the title bar and the menu bar are not counted.
std::pair<int, int> GtkKernelWindow::contentSize() const {
    return {gtk_widget_get_allocated_width(overlay_), gtk_widget_get_allocated_height(overlay_)};
}

void GtkKernelWindow::onContentAllocated(GtkWidget*, GdkRectangle* allocation, gpointer self) {
    auto* me = static_cast<GtkKernelWindow*>(self);
    std::pair<int, int> size{allocation->width, allocation->height};
    // GTK may allocate the same size again during a relayout, and only real changes are passed on.
    // The new size is stored before the handler is called, so a repeated allocation from within it
    // ends here.
    if (size == me->allocatedSize_) return;
    me->allocatedSize_ = size;
    if (me->resizeHandler_) me->resizeHandler_();
}

gboolean GtkKernelWindow::placePane(GtkOverlay*, GtkWidget* child, GdkRectangle* where, gpointer self) {
    auto pane = static_cast<GtkKernelWindow*>(self)->pane_.lock();
    // Returning FALSE lets the overlay place the child by its own alignment rules. For the pane,
    // the frame it stores is used as a position inside the overlay.
    if (!pane || pane->widget() != child) return FALSE;
    const platform::Frame frame = pane->frame();
    *where = {frame.x, frame.y, frame.width, frame.height};
    return TRUE;
}

void GtkKernelWindow::present() { gtk_window_present(GTK_WINDOW(window_.get())); }

bool GtkKernelWindow::isVisible() const { return gtk_widget_get_visible(window_.get()); }

platform::Frame GtkKernelWindow::frame() const {
    // The whole frame as placed on the screen, the borders a client-side title bar draws
    // included; gtk_window_get_size would leave them out.
    GdkWindow* gdkWindow = gtk_widget_get_window(window_.get());
    // There is no GdkWindow until the window is realized; the frame is then all zeros.
    if (!gdkWindow) return {};
    GdkRectangle rect;
    gdk_window_get_frame_extents(gdkWindow, &rect);
    return {rect.x, rect.y, rect.width, rect.height};
}

// Goes through the same delete-event as the close button, so onDelete hides the window and calls
// the close handler.
void GtkKernelWindow::close() { gtk_window_close(GTK_WINDOW(window_.get())); }

void GtkKernelWindow::setKeepAbove(bool above) { gtk_window_set_keep_above(GTK_WINDOW(window_.get()), above); }

void GtkKernelWindow::setAppearance(platform::Appearance appearance) {
    appearance_ = appearance;
    restyle();
}

void GtkKernelWindow::setBackgroundColor(const platform::Rgba& colour) {
    background_ = colour;
    restyle();
}

void GtkKernelWindow::setTitleBarTransparent() {
    // A repeated call would only replace one empty label with another. The label needs its own
    // show, because the constructor's show_all ran long before.
    if (transparentTitleBar_) return;
    transparentTitleBar_ = true;
    // The window keeps its title for the desktop; only the bar stops showing it.
    GtkWidget* empty = gtk_label_new(nullptr);
    gtk_widget_show(empty);
    gtk_header_bar_set_custom_title(GTK_HEADER_BAR(headerBar_), empty);
    restyle();
}

void GtkKernelWindow::setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }

// Loading data into the provider discards what it held, so every active setting is written again
// each time. With nothing set the sheet is empty and the theme's look remains. The order matters:
// the transparent bar's "background-image: none" follows the background shorthand for the same
// bar.
void GtkKernelWindow::restyle() {
    const std::string self = std::string("#") + gtk_widget_get_name(window_.get());
    std::string css;
    if (background_) {
        css += self + ", " + self + " > .titlebar { background: " + platform::cssRgba(*background_) + "; }\n";
    }
    if (transparentTitleBar_) {
        // The bar takes the window's colour and draws no separator line.
        css += self + " > .titlebar { background-image: none; border: none; box-shadow: none; }\n";
    }
    if (appearance_) {
        // Light text goes on a dark window and dark text on a light one, for the title, the title
        // bar buttons and the menu bar's items.
        const char* text = *appearance_ == platform::Appearance::Dark ? "#e8e8e8" : "#1f1f1f";
        css += self + " > .titlebar, " + self + " > .titlebar button, " + self + " menubar > menuitem { color: " + text +
               "; }\n";
    }
    gtk_css_provider_load_from_data(css_.get(), css.c_str(), -1, nullptr);
}

}  // namespace kiv::gtk
