#pragma once
#include <functional>

namespace kiv {
class AppDelegate;
}

namespace kiv::gtk {

// Runs the shell as a GtkApplication: the first activation runs the launch sequence, then
// afterLaunch (if any) gets the delegate. Returns the application's exit status.
int runApplication(const std::function<void(AppDelegate&)>& afterLaunch = {});

}  // namespace kiv::gtk
