#include "platform/gtk/gtk_application.h"

#include <gtk/gtk.h>

#include <memory>

#include "app/app_delegate.h"
#include "platform/gtk/gtk_shell_toolkit.h"
#include "server/kiv_http_server.h"

namespace kiv::gtk {
namespace {

struct Shell {
    std::function<void(AppDelegate&)> afterLaunch;
    std::unique_ptr<GtkShellToolkit> toolkit;
    std::shared_ptr<AppDelegate> delegate;
};

void onActivate(GtkApplication* app, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->delegate) return;  // a second activation (the desktop reopening us) keeps the running shell
    shell->toolkit = std::make_unique<GtkShellToolkit>(app);
    shell->delegate = std::make_shared<AppDelegate>(*shell->toolkit, KivHttpServer::shared());
    shell->delegate->applicationDidFinishLaunching();
    if (shell->afterLaunch) shell->afterLaunch(*shell->delegate);
}

}  // namespace

int runApplication(const std::function<void(AppDelegate&)>& afterLaunch) {
    g_set_application_name(APP_TITLE);
    Shell shell{afterLaunch, nullptr, nullptr};
    GtkApplication* app = gtk_application_new("com.vadiruzoz.Lanjuan", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(onActivate), &shell);
    int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    shell.delegate.reset();  // windows go before the toolkit and the application
    shell.toolkit.reset();
    g_object_unref(app);
    return status;
}

}  // namespace kiv::gtk
