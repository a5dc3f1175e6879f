#include "platform/gtk/gtk_application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <memory>

#include "app/app_delegate.h"
#include "platform/gtk/gtk_panels.h"
#include "platform/gtk/gtk_shell_toolkit.h"
#include "server/kiv_http_server.h"

namespace kiv::gtk {
namespace {

struct Shell {
    const LaunchHooks& hooks;
    std::unique_ptr<GtkShellToolkit> toolkit;
    std::shared_ptr<AppDelegate> delegate;
};

void onActivate(GtkApplication* app, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->delegate) {
        shell->delegate->applicationShouldHandleReopen(shell->toolkit->visibleWindowCount() > 0);
        return;
    }
    shell->toolkit = std::make_unique<GtkShellToolkit>(app);
    installGtkPanels();
    shell->delegate = std::make_shared<AppDelegate>(*shell->toolkit, KivHttpServer::shared());
    if (shell->hooks.beforeLaunch) shell->hooks.beforeLaunch();
    shell->delegate->applicationDidFinishLaunching();
    if (shell->hooks.afterLaunch) shell->hooks.afterLaunch(*shell->delegate);
}

void onShutdown(GApplication*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->delegate) shell->delegate->applicationWillTerminate();
}

gboolean quitOnSignal(gpointer app) {
    g_application_quit(G_APPLICATION(app));
    return G_SOURCE_CONTINUE;
}

}  // namespace

int runApplication(const LaunchHooks& hooks) {
    // Keeping a window above others and placing windows work in GTK 3 only on X11, so a Wayland
    // session is served through XWayland when it is there, natively otherwise.
    gdk_set_allowed_backends("x11,wayland");
    g_set_application_name(APP_TITLE);
    Shell shell{hooks, nullptr, nullptr};
    GtkApplication* app = gtk_application_new("com.vadiruzoz.Lanjuan", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(onActivate), &shell);
    g_signal_connect(app, "shutdown", G_CALLBACK(onShutdown), &shell);
    // A polite stop from the session or a terminal ends the application like its Quit item.
    guint term = g_unix_signal_add(SIGTERM, quitOnSignal, app);
    guint interrupt = g_unix_signal_add(SIGINT, quitOnSignal, app);
    int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    g_source_remove(term);
    g_source_remove(interrupt);
    shell.delegate.reset();  // windows go before the toolkit and the application
    shell.toolkit.reset();
    g_object_unref(app);
    return status;
}

}  // namespace kiv::gtk
