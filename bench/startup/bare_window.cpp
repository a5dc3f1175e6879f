// The engine's floor for the start-up and reader benchmarks: one GTK window of the shell's size
// holding a plain WebKitWebView that loads the given address and says so when the load has
// finished, and only when it did not fail (WebKit reports a failed load as finished too, with
// its error page). With --sandboxed its web process runs in WebKit's sandbox, as the shell's do where
// one can be made; a file address's folder is then opened to it.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

bool loadFailed = false;

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) {
    loadFailed = true;
    g_printerr("failed: %s\n", error->message);
    return FALSE;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED || loadFailed) return;
    std::string line = std::string("loaded: ") + webkit_web_view_get_uri(view) + "\n";
    (void)!write(2, line.data(), line.size());
}

void sandbox(WebKitWebContext* context, const char* address) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    gchar* file = g_filename_from_uri(address, nullptr, nullptr);
    if (!file) return;
    gchar* folder = g_path_get_dirname(file);
    webkit_web_context_add_path_to_sandbox(context, folder, TRUE);
    g_free(folder);
    g_free(file);
}

}  // namespace

int main(int argc, char** argv) {
    const bool sandboxed = argc == 3 && std::string(argv[1]) == "--sandboxed";
    if (argc != 2 && !sandboxed) {
        g_printerr("usage: %s [--sandboxed] URL\n", argv[0]);
        return 2;
    }
    const char* address = argv[argc - 1];
    gtk_init(nullptr, nullptr);
    if (sandboxed) sandbox(webkit_web_context_get_default(), address);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
    gtk_main();
    return 0;
}
