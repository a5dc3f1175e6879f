#pragma once
#include <functional>

namespace kiv {
class AppDelegate;
}

namespace kiv::gtk {

// Test programs run the real shell with hooks around its launch sequence.
struct LaunchHooks {
    std::function<void()> beforeLaunch;               // right before the launch sequence
    std::function<void(AppDelegate&)> afterLaunch;    // right after it, with the delegate
};

// Runs the shell as a GtkApplication: the first activation runs the launch sequence, a later
// one (the application started again) is a reopen. Returns the application's exit status.
int runApplication(const LaunchHooks& hooks = {});

}  // namespace kiv::gtk
