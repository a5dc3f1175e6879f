// The llama-server processes behind the two slots: start or reuse, the health wait, the idle
// unload, stopping, and the state file that lets the next run kill what a crash left behind.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "common/files.h"
#include "common/log.h"
#include "common/main_queue.h"
#include "common/unique_fd.h"
#include "common/work_pool.h"
#include "llm/health_probe.h"
#include "llm/kiv_llm.h"
#include "llm/llm_error.h"
#include "llm/port_probe.h"
#include "llm/server_command.h"

namespace kiv {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kChatFirstPort = 49310;
constexpr int kEmbedFirstPort = 49350;
// Makes the two ranges adjacent without overlap: chat tries 49310 to 49349, embedding 49350 to
// 49389. Raising it without moving the second range would let the slots compete for the same
// ports.
constexpr int kPortsPerSlot = 40;
constexpr milliseconds kHealthRequestTimeout{2000};
constexpr milliseconds kHealthRetry{150};
constexpr milliseconds kParallelStartPoll{100};

// Truncates: 1999 ms counts as 1 second.
long long wholeSeconds(milliseconds duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

// `entered` is taken after the wait for the orphan cleanup, so "ms" leaves that wait out but
// includes the time spent waiting for a parallel start.
json readyReply(const KivLlm::Run& run, Clock::time_point entered, bool reused) {
    return {
        {"base", "http://127.0.0.1:" + std::to_string(run.port) + "/v1"},
        {"model", run.model.id},
        {"port", run.port},
        {"ms", std::chrono::duration_cast<milliseconds>(Clock::now() - entered).count()},
        {"reused", reused},
        {"kind", KivLlm::slotKey(run.model.kind)},
    };
}

// The model asked for when it is installed, else the first installed chat model, else the
// first installed model. `installed` is not empty.
KivLlm::Model chooseModel(const std::vector<KivLlm::Model>& installed, const std::string& id) {
    for (const auto& model : installed)
        if (model.id == id) return model;
    for (const auto& model : installed)
        if (model.kind == KivLlm::Kind::chat) return model;
    return installed.front();
}

bool canAppendTo(const std::string& path) {
    return static_cast<bool>(UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)));
}

}  // namespace

// Blocks the calling thread until a server for the chosen model answers its health check, or
// throws LlmError. The order is: reuse or claim the slot, stop what it held, launch, register the
// run, wait for health, mark it ready. mutex_ is held only for short steps in between, so a stop
// or shutdown can cut in at any of them; the serial is how this start finds out that its run was
// taken away.
json KivLlm::ensure(const std::string& id) {
    orphansGone_.wait();  // its state file is the one a start writes
    const auto entered = Clock::now();
    const Inventory pack = inventory();
    if (!pack.available()) throw LlmError(LlmError::Kind::missing, "这个安装包里没有内置模型文件");
    const Model model = chooseModel(pack.installed, id);
    const std::string slot = slotKey(model.kind);
    Timings timings;
    {
        // A copy, so the whole start works with one set of limits and later waits need no lock.
        std::lock_guard lock(mutex_);
        timings = timings_;
    }

    // Reuse the slot's server, or claim the slot; while another start holds it, wait for that
    // start to end, then look again (it may have started another model of the same slot).
    const auto waitUntil = entered + timings.parallelWait;
    // The check for a reusable server and the insertion into starting_ happen under one lock. Two
    // callers can therefore not both claim the slot: insert reports true to the first, and the
    // second goes round again.
    for (;;) {
        std::optional<Run> reusable;
        {
            std::lock_guard lock(mutex_);
            if (shuttingDown_) throw LlmError(LlmError::Kind::failed, "起不来 llama-server：应用正在退出");
            auto it = runs_.find(slot);
            if (it != runs_.end() && it->second.ready && it->second.model.id == model.id && it->second.proc->running())
                reusable = it->second;
            else if (starting_.insert(slot).second)
                break;
        }
        // Handled outside the lock, since touch takes mutex_ itself.
        if (reusable) {
            touch(slot);
            return readyReply(*reusable, entered, true);
        }
        if (Clock::now() >= waitUntil) throw LlmError(LlmError::Kind::timeout, "等模型启动超时");
        std::this_thread::sleep_for(kParallelStartPoll);
    }
    // Gives the claim back on every way out, exceptions included. Without it a failed start would
    // leave the slot claimed, and later callers would poll until their timeout.
    struct Claim {
        KivLlm& llm;
        const std::string& slot;
        ~Claim() {
            std::lock_guard lock(llm.mutex_);
            llm.starting_.erase(slot);
        }
    } claim{*this, slot};

    // Whatever the slot runs (another model of the same kind, or an ended server) goes first.
    if (auto previous = detachSlot(slot)) {
        // Waits for the old process here, up to the grace period, before the new one is launched.
        // The removal from runs_ came first, so its exit is not taken for a failure of the new
        // run.
        stopTogether({{previous->proc, slot, previous->serial, true}}, timings.stopGrace);
        writeState();
    }

    auto port = llm::firstFreePort(model.kind == Kind::chat ? kChatFirstPort : kEmbedFirstPort, kPortsPerSlot);
    if (!port) throw LlmError(LlmError::Kind::timeout, "本机找不到空闲端口");
    uint64_t serial;
    {
        std::lock_guard lock(mutex_);
        // Tells this run from earlier and later ones in the same slot. An exit callback that
        // arrives late carries the old serial and so leaves the new run alone.
        serial = nextSerial_++;
    }
    std::shared_ptr<Process> proc = launch(model, *port);
    {
        // shutDown may have emptied runs_ while the launch was under way, and it could not have
        // seen this process. Checking the flag and registering the run under one lock leaves no
        // gap between the two.
        std::lock_guard lock(mutex_);
        // The application is ending: the handle going out of scope kills the new server.
        if (shuttingDown_) throw LlmError(LlmError::Kind::failed, "起不来 llama-server：应用正在退出");
        // Entered with ready false: other callers do not reuse it and the idle check passes it
        // over until the health wait succeeds.
        runs_[slot] = Run{proc, model, *port, Clock::now(), serial, false};
    }
    // Set after the run is in runs_, so that serverEnded can find it. The weak pointer turns the
    // callback into a no-op once this object is gone.
    proc->onExit([alive = std::weak_ptr<int>(alive_), this, slot, serial](ExitStatus) {
        if (alive.lock()) serverEnded(slot, serial);
    });
    // Listed while it loads, so that a crash during the load leaves no server behind either.
    writeState();

    std::optional<Run> ready;
    // A healthy answer is not enough: a stop may have detached the run just after the probe. It
    // becomes ready only if the slot still holds the same serial.
    if (waitHealthy(*port, slot, serial, timings.bootTimeout)) {
        std::lock_guard lock(mutex_);
        auto it = runs_.find(slot);
        if (it != runs_.end() && it->second.serial == serial) {
            it->second.ready = true;
            ready = it->second;
        }
    }
    if (!ready) {
        // Passing the serial limits the cleanup to this start's own run. When a stop has already
        // taken it, detachSlot returns nothing and the stopping is left to that caller.
        if (auto failed = detachSlot(slot, serial)) stopTogether({{failed->proc, slot, serial, true}}, timings.stopGrace);
        writeState();
        throw LlmError(LlmError::Kind::timeout, "模型 " + std::to_string(wholeSeconds(timings.bootTimeout)) +
                                                    " 秒内没起来，详见 " + logFilePath());
    }
    touch(slot);
    logLine("[KivLlm] started " + slot + "/" + model.id + " on :" + std::to_string(*port));
    return readyReply(*ready, entered, false);
}

// Returns as soon as the process exists, well before the model is loaded; the caller must register
// it and wait for health.
std::shared_ptr<Process> KivLlm::launch(const Model& model, int port) {
    const std::string bin = binDir();
    Process::Options options;
    options.program = programPath();
    options.arguments = llm::serverArguments(modelsDir() + "/" + model.file, port, model.kind == Kind::embed,
                                             llm::serverThreadCount(llm::activeProcessorCount()));
    options.workingDirectory = bin;
    // Appended, not written from the start: both slots' servers share the file, and a shorter
    // run must not leave the tail of an older one behind its own lines.
    const std::string log = logFilePath();
    // The log is opened once as a trial, which also creates it. If that fails, the server shares
    // this process's output instead of failing to start.
    options.stdoutTo = options.stderrTo = canAppendTo(log) ? Process::Output::appendTo(log) : Process::Output::inherit();
    auto started = Process::start(options);
    if (!started.process) throw LlmError(LlmError::Kind::failed, "起不来 llama-server：" + started.errorText());
    return std::shared_ptr<Process>(std::move(started.process));
}

// Polls until the server is healthy, the time is up, or the run is no longer the slot's or has
// ended, so a crashed server fails at once rather than after the full timeout. The deadline is
// read only between rounds, so the wait may exceed it by one probe and one pause.
bool KivLlm::waitHealthy(int port, const std::string& slot, uint64_t serial, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    llm::HealthProbe probe(port, kHealthRequestTimeout);
    while (Clock::now() < deadline) {
        {
            std::lock_guard lock(mutex_);
            auto it = runs_.find(slot);
            if (it == runs_.end() || it->second.serial != serial || !it->second.proc->running()) return false;
        }
        // Probed without mutex_, since a request may take up to its own timeout and would hold up
        // stop and the idle check.
        if (probe.healthy()) return true;
        std::this_thread::sleep_for(kHealthRetry);
    }
    return false;
}

// Takes the run out of the slot without signalling the process; whoever receives it must stop it.
// With a serial given, a run that has since replaced the expected one stays where it is.
std::optional<KivLlm::Run> KivLlm::detachSlot(const std::string& slot, std::optional<uint64_t> serial) {
    std::lock_guard lock(mutex_);
    auto it = runs_.find(slot);
    if (it == runs_.end() || (serial && it->second.serial != *serial)) return std::nullopt;
    Run run = std::move(it->second);
    runs_.erase(it);
    return run;
}

// Signals all servers first and then waits against one shared deadline, so the total wait is about
// one grace period however many there are. With a grace of 3 s, if the first takes 2 s to end, the
// second has 1 s left before SIGKILL. Callers must not hold mutex_ during this wait.
void KivLlm::stopTogether(const std::vector<Retiring>& servers, milliseconds grace) const {
    std::vector<bool> wasRunning;
    for (const auto& server : servers) {
        // Noted before the signal, so a server that had already ended is not logged as stopped.
        wasRunning.push_back(server.proc->running());
        server.proc->signal(SIGTERM);
    }
    const auto deadline = Clock::now() + grace;
    for (const auto& server : servers) {
        auto left = std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
        if (!server.proc->waitFor(left)) server.proc->signal(SIGKILL);
    }
    for (size_t i = 0; i < servers.size(); ++i)
        if (wasRunning[i] && !servers[i].silent) logLine("[KivLlm] stopped " + servers[i].slot);
}

// The counterpart of stopTogether for callers that must not block: it has no wait of its own, and
// the log line comes from serverEnded.
void KivLlm::retire(const Run& run, bool silent) {
    if (!run.proc->running()) return;
    milliseconds grace;
    {
        std::lock_guard lock(mutex_);
        grace = timings_.stopGrace;
        // Recorded before terminate, so that the exit callback finds the entry and shutDown can
        // still wait for a server within its grace period.
        retiring_.push_back({run.proc, slotKey(run.model.kind), run.serial, silent});
    }
    run.proc->terminate(grace);
}

// A run that ended by itself is still in runs_; one that was retired is in retiring_. Only the
// first case rewrites the state file, because those who retire a run write it themselves.
void KivLlm::serverEnded(const std::string& slot, uint64_t serial) {
    std::optional<Run> ended;
    std::optional<Retiring> retired;
    {
        std::lock_guard lock(mutex_);
        auto it = runs_.find(slot);
        if (it != runs_.end() && it->second.serial == serial) {
            ended = std::move(it->second);
            runs_.erase(it);
        }
        auto r = std::find_if(retiring_.begin(), retiring_.end(), [&](const Retiring& x) { return x.serial == serial; });
        if (r != retiring_.end()) {
            retired = std::move(*r);
            retiring_.erase(r);
        }
    }
    if (ended) writeState();
    if (retired && !retired->silent) logLine("[KivLlm] stopped " + retired->slot);
}

// Marks the slot as used and sets up the idle timer on the main queue, since callers may be on
// worker threads.
void KivLlm::touch(const std::string& slot) {
    uint64_t epoch;
    {
        std::lock_guard lock(mutex_);
        auto it = runs_.find(slot);
        if (it != runs_.end()) it->second.last = Clock::now();
        epoch = idleEpoch_;
    }
    runOnMain([alive = std::weak_ptr<int>(alive_), this, epoch] {
        if (!alive.lock()) return;
        {
            std::lock_guard lock(mutex_);
            // stop and shutDown raise the epoch. A task queued before them, with epoch 4 when the
            // current one is 5, must not bring back the timer they cancelled.
            if (epoch != idleEpoch_) return;
        }
        scheduleIdleCheck();
    });
}

void KivLlm::scheduleIdleCheck() {
    milliseconds every;
    {
        std::lock_guard lock(mutex_);
        every = timings_.idleCheckEvery;
    }
    idleTimer_ = Timer::repeating(static_cast<unsigned>(every.count()), [this] { idleCheck(); });
}

// Idle runs are moved out under the lock and retired after it, because retire locks mutex_ again.
// A server can outlast the threshold by up to one check interval, as its age is looked at only
// when the timer fires.
void KivLlm::idleCheck() {
    std::vector<Run> idle;
    milliseconds threshold;
    {
        std::lock_guard lock(mutex_);
        threshold = timings_.idle;
        const auto now = Clock::now();
        // Servers still loading belong to their start, not to the idle check.
        for (auto it = runs_.begin(); it != runs_.end();) {
            if (it->second.ready && it->second.proc->running() && now - it->second.last > threshold) {
                idle.push_back(std::move(it->second));
                it = runs_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& run : idle) {
        logLine("[KivLlm] idle " + std::to_string(wholeSeconds(threshold)) + "s, unloading " + slotKey(run.model.kind));
        retire(run, false);
    }
    if (!idle.empty()) writeState();
}

// Empties both slots without waiting for the processes. A start still in its health wait finds its
// serial gone and gives up.
void KivLlm::stop(bool silent) {
    std::vector<Run> all;
    {
        std::lock_guard lock(mutex_);
        ++idleEpoch_;
        for (auto& [slot, run] : runs_) all.push_back(std::move(run));
        runs_.clear();
    }
    idleTimer_.cancel();
    for (const auto& run : all) retire(run, silent);
    // The page's stop must not wait for the disk.
    writeState(true);
}

// Blocks until the servers have ended or received SIGKILL. The flag is set under the same lock
// that empties runs_, so a start that comes later throws instead of registering a server nobody
// would stop.
void KivLlm::shutDown() {
    orphansGone_.wait();
    std::vector<Retiring> all;
    milliseconds grace;
    {
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
        ++idleEpoch_;
        grace = timings_.stopGrace;
        for (auto& [slot, run] : runs_) all.push_back({std::move(run.proc), slot, run.serial, true});
        runs_.clear();
        // Servers retired earlier may still be within their grace period; they are waited for too,
        // so that they do not outlive the application.
        for (auto& retired : retiring_) all.push_back(std::move(retired));
        retiring_.clear();
    }
    idleTimer_.cancel();
    stopTogether(all, grace);
    writeState();
}

// Snapshot and version number are taken under one lock, so a higher version means newer content.
// The disk work runs under the file's own mutex, which keeps slow writes from blocking users of
// mutex_.
void KivLlm::writeState(bool later) {
    std::string content;
    uint64_t version;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [slot, run] : runs_) {
            // An ended process is left out, since its id may soon belong to another program.
            if (!run.proc->running()) continue;
            if (!content.empty()) content += '\n';
            content += slot + "|" + std::to_string(run.proc->pid()) + "|" + run.model.id + "|" + std::to_string(run.port);
        }
        version = ++stateVersion_;
    }
    // Holds copies and does not use `this`, as it may run later on a worker. If version 8 is
    // written first, the delayed version 7 is dropped.
    auto write = [file = stateFile_, content = std::move(content), version, path = stateFilePath()] {
        std::lock_guard fileLock(file->mutex);
        if (version < file->written) return;  // a newer state is on disk already
        file->written = version;
        // No running servers means no file, so the next run has nothing to look up.
        if (content.empty()) ::unlink(path.c_str());
        else if (!files::writeAtomic(path, content)) logLine("[KivLlm] 无法写入 " + path);
    };
    if (later) runBlocking(std::move(write), Priority::Utility);
    else write();
}

}  // namespace kiv
