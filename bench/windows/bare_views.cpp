// The engine's floor for the windows benchmark: a GTK window with a plain WebKitWebView loading
// the first address; SIGUSR2 opens a second window of the mini window's size loading the second
// address, SIGHUP lays a second view over the first window (as the browser pane is) loading the
// third. Each load that finishes is reported on standard error, the second window's with the
// milliseconds since the signal.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

const char* addresses[3];
GtkWidget* overlay = nullptr;
gint64 openedAt = 0;

void say(const std::string& line) {
    const std::string out = line + "\n";
    (void)!write(2, out.data(), out.size());
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer what) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const std::string name = static_cast<const char*>(what);
    if (name == "second")
        say("second loaded: " + std::to_string((g_get_monotonic_time() - openedAt) / 1000) + " ms");
    else
        say(name + " loaded");
}

GtkWidget* viewLoading(const char* address, const char* name) {
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), const_cast<char*>(name));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
    return view;
}

gboolean openSecondWindow(gpointer) {
    openedAt = g_get_monotonic_time();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 640);
    gtk_container_add(GTK_CONTAINER(window), viewLoading(addresses[1], "second"));
    gtk_widget_show_all(window);
    return G_SOURCE_CONTINUE;
}

gboolean openSecondView(gpointer) {
    GtkWidget* view = viewLoading(addresses[2], "pane");
    gtk_widget_set_halign(view, GTK_ALIGN_START);
    gtk_widget_set_valign(view, GTK_ALIGN_END);
    gtk_widget_set_size_request(view, 800, 476);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), view);
    gtk_widget_show(view);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        g_printerr("usage: %s MAIN_URL SECOND_URL PANE_URL\n", argv[0]);
        return 2;
    }
    for (int i = 0; i < 3; ++i) addresses[i] = argv[i + 1];
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), viewLoading(addresses[0], "main"));
    gtk_container_add(GTK_CONTAINER(window), overlay);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    g_unix_signal_add(SIGUSR2, openSecondWindow, nullptr);
    g_unix_signal_add(SIGHUP, openSecondView, nullptr);
    gtk_main();
    return 0;
}
