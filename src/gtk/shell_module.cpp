// The shell as a loadable module: the launcher (main.cpp) calls this once no running instance
// took its start over.
#include "gtk/gtk_application.h"
#include "speech/speech_bridge_methods.h"

extern "C" __attribute__((visibility("default"))) int lanjuan_run_shell(int argc, char** argv) {
    kiv::gtk::LaunchHooks hooks;
    // Only in the process that runs the shell: the log tells early why system voices are
    // missing, when they are.
    hooks.afterLaunch = [](kiv::AppDelegate&) { kiv::logSystemSpeechCheck(); };
    return kiv::gtk::runApplication(argc, argv, hooks);
}
