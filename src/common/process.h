#pragma once
// Child processes started with posix_spawn from an argument vector: never through a shell and
// never by forking this (large) process. Two ways to use one:
//  - one-shot tools on a work-pool thread: start, then collect() feeds stdin, gathers the
//    output pipes and waits for the end;
//  - long-running servers: start with output appended to a log file, onExit() on the main
//    context, terminate() or stop() to end them.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

// How a process ended.
struct ExitStatus {
    enum class Reason { Exit, Signal, Lost };
    Reason reason = Reason::Lost;
    // The exit code, the number of the signal that ended it, or -1 when someone else reaped it.
    int code = -1;

    bool success() const { return reason == Reason::Exit && code == 0; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

class Process {
public:
    // Where one of the child's output streams goes.
    struct Output {
        enum class Kind { Null, Inherit, Pipe, AppendToFile };
        Kind kind = Kind::Null;
        std::string path;  // AppendToFile: created when missing, written at its end

        static Output null() { return {}; }
        static Output inherit() { return {Kind::Inherit, {}}; }
        // Read by collect(); only the last Options::captureLimit bytes are kept.
        static Output pipe() { return {Kind::Pipe, {}}; }
        static Output appendTo(std::string path) { return {Kind::AppendToFile, std::move(path)}; }
    };

    struct Options {
        // A path to the executable; PATH is not searched. A relative path means our own folder.
        std::string program;
        // Passed as they are, after the program itself as the first element of the vector.
        std::vector<std::string> arguments;
        // Empty: the child starts in our working folder.
        std::string workingDirectory;
        // Variables set (or replaced) on top of our own environment.
        std::vector<std::pair<std::string, std::string>> environment;
        // Handed to the child's standard input by collect(), which then closes it. Without it the
        // child reads the null device.
        std::optional<std::string> stdinData;
        Output stdoutTo = Output::null();
        Output stderrTo = Output::null();
        // Per captured stream: a chatty child cannot grow our memory without bound.
        size_t captureLimit = 64 * 1024;
        // The child leads a process group of its own, and the group goes with it: whatever it
        // left running there is killed when it ends, and a time limit kills the whole group.
        bool ownProcessGroup = false;
    };

    // The result of start(): the running process, or the errno of the failed launch.
    struct Started {
        std::unique_ptr<Process> process;
        int error = 0;
        // The system's description of the error, in the user's language.
        std::string errorText() const;
    };

    static Started start(const Options& options);

    // A process still running when its handle is destroyed is killed and reaped, so no child
    // outlives its owner and none is left a zombie. A pending onExit() notice is dropped.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const;
    // Without blocking: false once the process has ended.
    bool running() const;
    // Without blocking: the status once the process has ended.
    std::optional<ExitStatus> exitStatus() const;

    // Blocks until the process ends; never on the main thread.
    ExitStatus wait() const;
    // Blocks for at most `timeout`; the status when the process ended by then.
    std::optional<ExitStatus> waitFor(std::chrono::milliseconds timeout) const;

    struct Collected {
        ExitStatus status;
        std::string out;  // the tail of a piped standard output
        std::string err;  // the tail of a piped standard error
        // False when a pipe was still open `drainAfterExit` after the end (a grandchild kept it).
        bool outputComplete = true;
        // The time limit passed and the process (with its group, if it leads one) was killed.
        bool timedOut = false;
    };
    // Writes stdinData, reads the piped outputs and waits for the end; then keeps reading for at
    // most `drainAfterExit`. With a time limit, a process still running when it passes is killed
    // (SIGKILL). Blocking, for a work-pool thread; call it once.
    Collected collect(std::chrono::milliseconds drainAfterExit = std::chrono::seconds(3),
                      std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);

    // Runs `callback` on the main context once the process has ended (at once, queued, when it
    // already has). One notice per process; a second call replaces the first.
    void onExit(std::function<void(ExitStatus)> callback);

    // SIGTERM now, SIGKILL after `grace` if the process still runs; does not block. The SIGKILL
    // is timed on the main context.
    void terminate(std::chrono::milliseconds grace);
    // SIGTERM, at most `grace` to end, then SIGKILL; blocks until the process has ended.
    ExitStatus stop(std::chrono::milliseconds grace);

    // Sends a signal unless the process has already been reaped (its pid may then name another).
    void signal(int signo) const;

private:
    struct State;
    explicit Process(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace kiv
