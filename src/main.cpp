// Entry point: a GtkApplication whose activation runs the shell's launch sequence.
#include <gtk/gtk.h>

#include <memory>

#include "app/app_delegate.h"
#include "platform/gtk/gtk_shell_toolkit.h"
#include "server/kiv_http_server.h"

namespace {

struct Shell {
    std::unique_ptr<kiv::gtk::GtkShellToolkit> toolkit;
    std::shared_ptr<kiv::AppDelegate> delegate;
};

void onActivate(GtkApplication* app, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->delegate) return;  // a second activation (the desktop reopening us) keeps the running shell
    shell->toolkit = std::make_unique<kiv::gtk::GtkShellToolkit>(app);
    shell->delegate = std::make_shared<kiv::AppDelegate>(*shell->toolkit, kiv::KivHttpServer::shared());
    shell->delegate->applicationDidFinishLaunching();
}

}  // namespace

int main() {
    g_set_application_name(kiv::APP_TITLE);
    Shell shell;
    GtkApplication* app = gtk_application_new("com.vadiruzoz.Lanjuan", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(onActivate), &shell);
    int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    shell.delegate.reset();
    g_object_unref(app);
    return status;
}
