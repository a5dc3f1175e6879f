// The pack installer and the file digest as the benchmark runs them, one call per process:
//   pack_install_bench install ZIP DATA_DIR SHA256   installs pack "llm" with DATA_DIR as the
//                                                    application data folder
//   pack_install_bench sha FILE                      prints the file's SHA-256
// Both print the peak resident memory of the process ("VmHWM kB") on the last line.
#include <fstream>
#include <iostream>
#include <string>

#include "common/paths.h"
#include "common/sha256_file.h"
#include "packs/pack_install.h"

namespace {

std::string peakMemory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return line;
    return "VmHWM: unknown";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "install" && argc == 5) {
        kiv::paths::overrideAppDataDir(argv[3]);
        auto result = kiv::KivAssets::install(argv[2], "llm", "1.0", argv[4]);
        if (result.error) {
            std::cerr << result.error->description() << "\n";
            return 1;
        }
    } else if (mode == "sha" && argc == 3) {
        auto digest = kiv::sha256OfFile(argv[2]);
        if (!digest) return 1;
        std::cout << *digest << "\n";
    } else {
        std::cerr << "usage: pack_install_bench install ZIP DATA_DIR SHA256 | sha FILE\n";
        return 2;
    }
    std::cout << peakMemory() << "\n";
    return 0;
}
