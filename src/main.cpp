// Entry point: the shell as a GtkApplication.
#include "platform/gtk/gtk_application.h"
#include "speech/speech_bridge_methods.h"

int main(int argc, char** argv) {
    kiv::gtk::LaunchHooks hooks;
    // Only in the process that runs the shell: the log tells early why system voices are
    // missing, when they are.
    hooks.afterLaunch = [](kiv::AppDelegate&) { kiv::logSystemSpeechCheck(); };
    return kiv::gtk::runApplication(argc, argv, hooks);
}
