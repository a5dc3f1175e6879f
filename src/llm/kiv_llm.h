#pragma once
// The local model manager: the fixed model table, where the AI model pack keeps weights and
// llama-server, and the two server slots ("chat" and "embed"): starting, reusing, unloading and
// stopping the servers behind them.
#include <chrono>
#include <future>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/process.h"
#include "common/timer.h"

namespace kiv {

class KivLlm {
public:
    // The raw value of a kind is its slot key.
    enum class Kind { chat, embed };
    static std::string slotKey(Kind kind);

    struct Model {
        std::string id;
        Kind kind;
        std::string label;
        std::string file;  // GGUF weights inside the pack's models folder
        std::string gb;    // size text, reported as "size"
    };

    struct Run {
        std::shared_ptr<Process> proc;
        Model model;
        int port = 0;
        std::chrono::steady_clock::time_point last;  // last hand-out to the page
        // Which launch this is: an exit notice removes its own entry, never a successor's.
        uint64_t serial = 0;
        // Answered healthy: only then is the server handed out or reported as running.
        bool ready = false;
    };

    struct Timings {
        std::chrono::milliseconds idle{600'000};
        std::chrono::milliseconds idleCheckEvery{30'000};
        std::chrono::milliseconds bootTimeout{60'000};
        // How long a start waits for a parallel start of the same slot (300 × 0.1 s).
        std::chrono::milliseconds parallelWait{30'000};
        // SIGTERM to SIGKILL.
        std::chrono::milliseconds stopGrace{3'000};
    };

    // Kills servers a crashed earlier run left behind (listed in the state file), on the blocking
    // pool: launching reads no file for it, and a start waits until it is done. Tests build their
    // own managers against their own folders, with shorter waits.
    KivLlm();
    explicit KivLlm(Timings timings);
    // Servers still running are killed. Main thread, with no start under way.
    ~KivLlm();
    KivLlm(const KivLlm&) = delete;
    KivLlm& operator=(const KivLlm&) = delete;

    // The model table, in table order.
    static const std::vector<Model>& models();
    // "llm.pid" in the application data folder: one "slot|pid|model|port" line per server.
    static std::string stateFilePath();
    // "llm-server.log" in the application data folder: what the servers print.
    static std::string logFilePath();

    std::vector<Model> installedModels() const;
    bool available() const;
    bool embedAvailable() const;
    nlohmann::json modelJsonList() const;
    nlohmann::json status() const;
    // The id of the model the slot serves, "" when the slot is not running.
    std::string runningModel(Kind kind) const;

    // A ready server for the model `id` (the first installed chat model when the table has no
    // such installed model): the slot's running one, or a fresh start. Blocks for up to about
    // a minute, so never on the main thread. Throws LlmError.
    nlohmann::json ensure(const std::string& id);
    // Every server gets SIGTERM now and SIGKILL after the grace if it still runs; the main
    // thread does not wait for them. Main thread.
    void stop(bool silent);
    // The end of the application: no further starts, every server stopped before it returns
    // (at most the grace for all of them together, then SIGKILL). Main thread.
    void shutDown();

private:
    std::string modelsDir() const;
    std::string binDir() const;
    std::string programPath() const;
    bool programUsable() const;

    // One look at the pack: status() asks the same questions several times, and the page may
    // poll it, so they are answered from a single pass over the file system.
    struct Inventory {
        bool programUsable = false;
        std::vector<Model> installed;
        bool available() const;
        bool embedAvailable() const;
        nlohmann::json modelJsonList() const;
    };
    Inventory inventory() const;

    // The slot's entry when its server is ready and its process still runs.
    std::optional<Run> runningEntry(const std::string& slot) const;
    nlohmann::json slotJson(Kind kind, const Inventory& inventory) const;
    // Set once the servers of an earlier run are gone; starts wait for it.
    std::shared_future<void> orphansGone_;

    // Server lifecycle.
    struct Retiring {
        std::shared_ptr<Process> proc;
        std::string slot;
        uint64_t serial = 0;
        bool silent = false;
    };
    std::shared_ptr<Process> launch(const Model& model, int port);
    bool waitHealthy(int port, const std::string& slot, uint64_t serial, std::chrono::milliseconds timeout);
    // Takes the slot's entry out; with `serial`, only when it is that launch.
    std::optional<Run> detachSlot(const std::string& slot, std::optional<uint64_t> serial = std::nullopt);
    // Ends the processes together: SIGTERM to all, the grace for all, then SIGKILL. Blocks.
    void stopTogether(const std::vector<Retiring>& servers, std::chrono::milliseconds grace) const;
    // SIGTERM now and SIGKILL after the grace, timed on the main context; the handle is kept
    // until the exit notice. Main thread.
    void retire(const Run& run, bool silent);
    void serverEnded(const std::string& slot, uint64_t serial);
    void touch(const std::string& slot);
    void scheduleIdleCheck();
    void idleCheck();
    // The running servers to the state file, before it returns or (`later`) on the blocking pool.
    void writeState(bool later = false);

    mutable std::mutex mutex_;  // guards everything below but the timer and the state writes
    std::map<std::string, Run> runs_;
    std::set<std::string> starting_;
    std::vector<Retiring> retiring_;
    uint64_t nextSerial_ = 1;
    // Raised by every stop, so that a re-arm queued by an earlier hand-out does not revive the
    // idle timer.
    uint64_t idleEpoch_ = 0;
    bool shuttingDown_ = false;
    Timings timings_;

    Timer idleTimer_;  // main thread only

    // Concurrent writers of the state file, some of them on the blocking pool after the manager
    // is gone: the newest content wins.
    struct StateFile {
        std::mutex mutex;
        uint64_t written = 0;  // guarded by mutex
    };
    std::shared_ptr<StateFile> stateFile_ = std::make_shared<StateFile>();
    uint64_t stateVersion_ = 0;  // guarded by mutex_

    // Work queued onto the main context checks it before touching the manager.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kiv
