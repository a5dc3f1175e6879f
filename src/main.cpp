// Entry point. A start while 岚卷 already runs only hands its books over, so it must not pay
// for loading the toolkit and the web engine (their 170 libraries cost more than the hand-over
// itself); the shell lives in a module that is loaded only when this process runs the app.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "common/paths.h"
#include "platform/running_instance.h"

namespace {

constexpr const char* kApplicationId = "com.vadiruzoz.Lanjuan";
constexpr const char* kShellModule = "../lib/lanjuan/lanjuan-shell.so";  // from the program's folder
constexpr const char* kShellEntry = "lanjuan_run_shell";

int runShell(int argc, char** argv) {
    const std::string module = kiv::paths::join(kiv::paths::executableDir(), kShellModule);
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "lanjuan: cannot load the shell: %s\n", dlerror());
        return 1;
    }
    auto* run = reinterpret_cast<int (*)(int, char**)>(dlsym(handle, kShellEntry));
    if (!run) {
        std::fprintf(stderr, "lanjuan: %s has no %s\n", module.c_str(), kShellEntry);
        return 1;
    }
    return run(argc, argv);  // the module stays loaded until the process ends
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = kiv::platform::handOffToRunningInstance(kApplicationId, argc, argv)) return *status;
    return runShell(argc, argv);
}
