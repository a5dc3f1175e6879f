// What a fresh start costs on top of the server's own loading: each round times the stand-in
// llama-server from its launch to its first healthy answer (polled every millisecond), then a
// fresh ensure() of the same model, which launches the same program and polls as the shell does.
//   llm_start_bench ROUNDS   — the model pack is the one under $XDG_DATA_HOME, laid out by run.sh
// Prints one "round own_ms=… ensure_ms=…" line per round.
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/process.h"
#include "llm/health_probe.h"
#include "llm/kiv_llm.h"
#include "llm/port_probe.h"
#include "llm/server_command.h"
#include "packs/kiv_assets.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

void pumpUntilFree(int port) {
    while (kiv::llm::firstFreePort(port, 1) != port) {
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    }
}

double ownTimeToHealthy(const kiv::KivLlm::Model& model) {
    const std::string pack = kiv::KivAssets::dir("llm", "bin/llama-server").value_or("");
    const int port = kiv::llm::firstFreePort(49310, 40).value_or(0);
    kiv::Process::Options options;
    options.program = pack + "/bin/llama-server";
    options.arguments = kiv::llm::serverArguments(pack + "/models/" + model.file, port, false,
                                                  kiv::llm::serverThreadCount(kiv::llm::activeProcessorCount()));
    options.workingDirectory = pack + "/bin";
    const auto start = Clock::now();
    auto started = kiv::Process::start(options);
    if (!started.process) {
        std::fprintf(stderr, "launch failed: %s\n", started.errorText().c_str());
        std::exit(1);
    }
    kiv::llm::HealthProbe probe(port, 2s);
    while (!probe.healthy()) std::this_thread::sleep_for(1ms);
    double ms = msSince(start);
    started.process->stop(3s);
    pumpUntilFree(port);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    kiv::KivLlm llm;
    const auto& model = kiv::KivLlm::models().front();
    for (int i = 0; i < rounds; ++i) {
        double own = ownTimeToHealthy(model);
        const auto start = Clock::now();
        auto reply = llm.ensure(model.id);
        double ensured = msSince(start);
        if (reply["reused"] != false) {
            std::fprintf(stderr, "expected a fresh start\n");
            return 1;
        }
        llm.stop(true);
        pumpUntilFree(reply["port"].get<int>());
        std::printf("round own_ms=%.1f ensure_ms=%.1f\n", own, ensured);
        std::fflush(stdout);
    }
    llm.shutDown();
    return 0;
}
