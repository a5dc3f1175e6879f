#include "gtk/gtk_application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/bridge_wiring.h"
#include "common/glib_ptr.h"
#include "common/log.h"
#include "gtk/gtk_panels.h"
#include "gtk/gtk_shell_toolkit.h"
#include "gtk/gtk_site_data_store.h"
#include "gtk/gtk_web_cookie_store.h"
#include "platform/web_sandbox.h"

namespace kiv::gtk {
namespace {

constexpr const char* kApplicationId = "com.vadiruzoz.Lanjuan";

struct Shell {
    const LaunchHooks& hooks;
    std::unique_ptr<BridgeWiring> wiring;  // outlives the delegate and its bridges
    std::unique_ptr<GtkShellToolkit> toolkit;
    std::shared_ptr<AppDelegate> delegate;
};

void launch(GtkApplication* app, Shell& shell) {
    platform::startDecidingWebSandbox();  // answered while the server starts
    shell.toolkit = std::make_unique<GtkShellToolkit>(app);
    installGtkPanels();
    installGtkSiteDataStore();
    installGtkWebCookieStore();
    const ShellServices& services = makeProcessServices();  // once: launch runs once per process
    shell.wiring = makeShellBridgeWiring(services);
    shell.delegate = std::make_shared<AppDelegate>(*shell.toolkit, services, *shell.wiring, shell.hooks.delegateOptions);
    if (shell.hooks.beforeLaunch) shell.hooks.beforeLaunch(*shell.delegate);
    shell.delegate->applicationDidFinishLaunching();
    if (shell.hooks.afterLaunch) shell.hooks.afterLaunch(*shell.delegate);
}

void onActivate(GtkApplication* app, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->delegate) {
        shell->delegate->applicationShouldHandleReopen(shell->toolkit->visibleWindowCount() > 0);
        return;
    }
    launch(app, *shell);
}

// Books from this process's command line or from a later start: launch first when this is the
// first open, then hand over the local paths.
void onOpen(GtkApplication* app, GFile** files, gint count, const gchar*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (!shell->delegate) launch(app, *shell);
    std::vector<std::string> paths;
    for (gint i = 0; i < count; ++i) {
        GCharPtr path(g_file_get_path(files[i]));
        if (path) {
            paths.emplace_back(path.get());
            continue;
        }
        GCharPtr uri(g_file_get_uri(files[i]));
        logLine(std::string("[KivApp] open: skipped ") + (uri ? uri.get() : "?") + " (not a local file)");
    }
    shell->delegate->openFiles(std::move(paths));
}

// Options every start answers by itself, before it looks for a running instance.
gint onLocalOptions(GApplication*, GVariantDict* options, gpointer) {
    if (g_variant_dict_contains(options, "version")) {
        std::printf("lanjuan %s\n", LANJUAN_VERSION);
        return EXIT_SUCCESS;
    }
    return -1;  // go on: open the books or activate
}

void onShutdown(GApplication*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->delegate) shell->delegate->applicationWillTerminate();
}

gboolean quitOnSignal(gpointer app) {
    g_application_quit(G_APPLICATION(app));
    return G_SOURCE_CONTINUE;
}

void declareCommandLine(GApplication* app) {
    g_application_set_option_context_parameter_string(app, "[FILE…]");
    g_application_set_option_context_summary(
        app,
        "岚卷, an e-book reader. Each FILE is copied into the reader's library and shown;\n"
        "when 岚卷 is already running, the files go to the running window.");
    g_application_add_main_option(app, "version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Print the version and exit", nullptr);
}

}  // namespace

int runApplication(int argc, char** argv, const LaunchHooks& hooks) {
    // Keeping a window above others and placing windows work in GTK 3 only on X11, so a Wayland
    // session is served through XWayland when it is there, natively otherwise.
    gdk_set_allowed_backends("x11,wayland");
    // The window's class (X11) is derived from it and must match the desktop entry's.
    g_set_prgname("lanjuan");
    g_set_application_name(APP_TITLE);
    gtk_window_set_default_icon_name(kApplicationId);
    GObjectPtr<GtkApplication> owned(gtk_application_new(kApplicationId, G_APPLICATION_HANDLES_OPEN));
    GtkApplication* app = owned.get();
    Shell shell{hooks, nullptr, nullptr, nullptr};
    declareCommandLine(G_APPLICATION(app));
    g_signal_connect(app, "handle-local-options", G_CALLBACK(onLocalOptions), nullptr);
    g_signal_connect(app, "activate", G_CALLBACK(onActivate), &shell);
    g_signal_connect(app, "open", G_CALLBACK(onOpen), &shell);
    g_signal_connect(app, "shutdown", G_CALLBACK(onShutdown), &shell);
    // A polite stop from the session or a terminal ends the application like its Quit item.
    guint term = g_unix_signal_add(SIGTERM, quitOnSignal, app);
    guint interrupt = g_unix_signal_add(SIGINT, quitOnSignal, app);
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_source_remove(term);
    g_source_remove(interrupt);
    shell.delegate.reset();  // windows go before the toolkit and the application
    shell.toolkit.reset();
    return status;
}

}  // namespace kiv::gtk
