#pragma once
#include <functional>

#include "app/app_delegate.h"

namespace kiv::gtk {

// Test programs run the real shell with delegate options of their own and hooks around its
// launch sequence.
struct LaunchHooks {
    AppDelegateOptions delegateOptions;
    std::function<void(AppDelegate&)> beforeLaunch;   // right before the launch sequence
    std::function<void(AppDelegate&)> afterLaunch;    // right after it, with the delegate
};

// Runs the shell as a GtkApplication with the process's command line: options, then the books
// to open. The first process runs the launch sequence; a later start hands its books (or a
// plain reopen) to the running one over the session bus and exits. Returns the exit status.
int runApplication(int argc, char** argv, const LaunchHooks& hooks = {});

}  // namespace kiv::gtk
