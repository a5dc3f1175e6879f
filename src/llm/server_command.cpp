/*
 * Builds the argument list for one server and derives its thread count from the processors this
 * process may use; nothing here launches anything.
 */
#include "llm/server_command.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace kiv::llm {

int activeProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    // hardware_concurrency may return 0 when it cannot tell, hence the floor of 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Integer halves: 5 processors give 2 threads, 8 give 4, 16 give 6.
int serverThreadCount(int processors) { return processors <= 3 ? 2 : std::min(processors / 2, 6); }

std::vector<std::string> serverArguments(const std::string& modelPath, int port, bool embed, int threads) {
    std::vector<std::string> args = {
        "-m", modelPath, "--host", "127.0.0.1", "--port", std::to_string(port),
        "-ngl", "99", "-t", std::to_string(threads), "--no-warmup",
    };
    if (embed) args.insert(args.end(), {"--embeddings", "--pooling", "cls", "-c", "512"});
    else args.insert(args.end(), {"-c", "3072"});
    return args;
}

}  // namespace kiv::llm
