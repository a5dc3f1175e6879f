#pragma once
// Handing a start over to the instance that already runs, through the interface every
// GApplication exports on the session bus, from a process that has loaded nothing but GIO.
#include <optional>
#include <string>

namespace kiv::platform {

// When the instance named appId runs, asks it to open the files named by args[1…] (paths or
// URIs, relative ones against the current folder), or to activate when there are none, and
// returns the exit status for this process. Returns none (this process must run the app
// itself) when nothing answers under appId, when there is no session bus, or when an argument
// is an option: options are the full program's to parse.
std::optional<int> handOffToRunningInstance(const std::string& appId, int argc, char** argv);

}  // namespace kiv::platform
