/*
 * Starts a child with posix_spawn and follows it to its end through a pidfd. After a successful
 * launch, the blocking waits, the output loop, the main-context watch and the delayed kill all
 * work on one shared State, and its tryReap is where the child is reaped and its status recorded.
 * Waiters sleep on the pidfd and then ask tryReap, so whichever thread gets there first stores the
 * status and the others read it. Pipes made at launch rest in the State until collect moves them
 * out and serves them from a single poll loop.
 */
#include "common/process.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include "common/sigpipe_blocked.h"
#include "common/unique_fd.h"

extern char** environ;

namespace kiv {

// Shared by the Process handle, the exit watch and the terminate timer, so a timer that fires
// after the handle is gone still finds valid data.
struct Process::State {
    pid_t pid = -1;
    // Signals and waits go through the pidfd: it cannot name another process once ours is reaped.
    UniqueFd pidfd;
    UniqueFd stdinPipe, stdoutPipe, stderrPipe;
    std::string stdinData;
    size_t captureLimit = 0;
    bool ownsGroup = false;

    mutable std::mutex mutex;  // guards status and exitWatch
    std::optional<ExitStatus> status;
    GSource* exitWatch = nullptr;

    // Reaps without blocking; true once the process has ended.
    bool tryReap() {
        // Reaping and recording the status happen under one lock, so kill() cannot see an empty
        // status for a pid that has already been given up. Once set, the status never changes.
        std::lock_guard lock(mutex);
        if (status) return true;
        if (ownsGroup) {
            // Ended but not yet reaped, so its pid still names its group: what it left there goes
            // before the pid is given up.
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                ::kill(-pid, SIGKILL);
        }
        int raw = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs; neither branch below then
        // applies and the status stays empty.
        pid_t reaped;
        do reaped = ::waitpid(pid, &raw, WNOHANG);
        while (reaped < 0 && errno == EINTR);
        if (reaped == pid) {
            if (WIFEXITED(raw)) status = ExitStatus{ExitStatus::Reason::Exit, WEXITSTATUS(raw)};
            else status = ExitStatus{ExitStatus::Reason::Signal, WTERMSIG(raw)};
        } else if (reaped < 0) {
            status = ExitStatus{};  // reaped elsewhere: the end happened, its status is lost
        }
        return status.has_value();
    }

    std::optional<ExitStatus> currentStatus() const {
        std::lock_guard lock(mutex);
        return status;
    }

    // Waits for the pidfd to turn readable (the process ended); false on time-out.
    bool pollEnd(int timeoutMs) const {
        pollfd fd{pidfd.get(), POLLIN, 0};
        for (;;) {
            int r = ::poll(&fd, 1, timeoutMs);
            if (r >= 0) return r > 0;
            if (errno != EINTR) return true;  // let the caller's waitpid decide
        }
    }

    void sendSignal(int signo) const {
        // The lock is released before the signal is sent. If another thread reaps in between, the
        // pidfd makes the call fail instead of reaching a process that took over the number.
        if (currentStatus()) return;
        ::syscall(SYS_pidfd_send_signal, pidfd.get(), signo, nullptr, 0);
    }

    // SIGKILL to the process, and to its group when it leads one.
    void kill() const {
        // Held across the group kill as well: a group can only be named by number, so the child
        // must not be reaped between the check and the call.
        std::lock_guard lock(mutex);
        if (status) return;  // reaped: the pid may name another process by now
        if (ownsGroup) ::kill(-pid, SIGKILL);
        else ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0);
    }
};

namespace {

// Ties the C object to a scope, so each early return in start() releases it.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    explicit SpawnAttributes(bool ownGroup) {
        posix_spawnattr_init(&attr_);
        // The child starts with no blocked signals and default handlers, whatever the calling
        // thread blocked (SIGPIPE on our workers) or ignored: ignored signals survive exec.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (ownGroup) {
            // Group 0 means a new group numbered after the child's own pid, which is what lets
            // kill(-pid) address it later.
            posix_spawnattr_setpgroup(&attr_, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&attr_, flags);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

struct Pipe {
    UniqueFd read, write;
};

// Returns 0 or an errno value, the same convention as the posix_spawn functions, so start() can
// pass either on unchanged. Both ends are close-on-exec; the dup2 in the child yields a copy
// without that flag.
int makePipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    return 0;
}

// Applied only to the parent's end. The two ends of a pipe have separate status flags, so the
// child still sees ordinary blocking input and output.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Points the child's `target` descriptor at the chosen place. `childEnd` keeps a pipe's child
// end open until the spawn; `parentEnd` receives the pipe's end we read.
int routeOutput(const Process::Output& output, int target, SpawnActions& actions, UniqueFd& childEnd,
                UniqueFd& parentEnd) {
    switch (output.kind) {
        case Process::Output::Kind::Inherit:
            return 0;
        case Process::Output::Kind::Null:
            return posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0);
        case Process::Output::Kind::Pipe: {
            Pipe pipe;
            if (int error = makePipe(pipe)) return error;
            setNonBlocking(pipe.read.get());
            parentEnd = std::move(pipe.read);
            childEnd = std::move(pipe.write);
            return posix_spawn_file_actions_adddup2(actions.get(), childEnd.get(), target);
        }
        case Process::Output::Kind::AppendToFile: {
            // Opened here rather than in the child, so a bad path is a launch error of ours.
            childEnd.reset(::open(output.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
            if (!childEnd) return errno;
            return posix_spawn_file_actions_adddup2(actions.get(), childEnd.get(), target);
        }
    }
    return EINVAL;
}

// Copies our environment without the overridden names, then appends the overrides. With A=1 and
// B=2 inherited and A=3 requested, the child gets B=2, A=3, so no stale A comes first.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [key, value] : overrides) replaced = replaced || key == name;
        if (!replaced) env.emplace_back(text);
    }
    for (const auto& [key, value] : overrides) env.push_back(std::string(key).append("=").append(value));
    return env;
}

// The result borrows from texts and ends with the null that exec expects. The strings must stay
// alive and unmodified until the spawn has returned.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

std::string absoluteProgram(const std::string& program) {
    // The child changes folder before exec, so a relative path would be read from the wrong place.
    if (program.empty() || program.front() == '/') return program;
    std::error_code ec;
    return (std::filesystem::current_path(ec) / program).string();
}

// Keeps the last `limit` bytes of a stream.
class Tail {
public:
    explicit Tail(size_t limit) : limit_(limit) {}
    void append(const char* data, size_t size) {
        text_.append(data, size);
        // Trimming waits for a good surplus so that the move is not repeated on each read. With a
        // limit of 65536, the text may reach 196608 bytes before it is cut back to 65536.
        if (text_.size() > 2 * limit_ + 65536) text_.erase(0, text_.size() - limit_);
    }
    std::string take() {
        if (text_.size() > limit_) text_.erase(0, text_.size() - limit_);
        return std::move(text_);
    }

private:
    size_t limit_;
    std::string text_;
};

// Reads what is there; false at end of stream or on an error.
bool drainInto(int fd, Tail& tail) {
    // The descriptor must be non-blocking: the loop stops when read reports EAGAIN, which means
    // the pipe is empty but still open. A return of 0 means that all writers have closed it.
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            tail.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    // Rounded up, so 0.4 ms left becomes 1. Zero is returned only once the deadline has passed,
    // and callers neither give up early nor spin on zero time-outs.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

}  // namespace

std::string Process::Started::errorText() const { return std::system_category().message(error); }

Process::Started Process::start(const Options& options) {
    if (options.program.empty()) return {nullptr, ENOENT};
    SpawnActions actions;
    SpawnAttributes attributes(options.ownProcessGroup);
    auto state = std::make_shared<State>();
    state->captureLimit = options.captureLimit;
    state->ownsGroup = options.ownProcessGroup;

    // These hold the child's ends in this process until start() returns. Closing them then
    // matters: a write end kept here would stop collect() from ever seeing end of stream.
    UniqueFd stdinChild, stdoutChild, stderrChild;
    if (options.stdinData) {
        Pipe pipe;
        if (int error = makePipe(pipe)) return {nullptr, error};
        setNonBlocking(pipe.write.get());
        stdinChild = std::move(pipe.read);
        state->stdinPipe = std::move(pipe.write);
        // The data is kept, not written, here: a child that does not read yet could fill the pipe
        // and block the launch. Present but empty data still makes a pipe, which collect() closes
        // at once to give end of file.
        state->stdinData = *options.stdinData;
        posix_spawn_file_actions_adddup2(actions.get(), stdinChild.get(), STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (int error = routeOutput(options.stdoutTo, STDOUT_FILENO, actions, stdoutChild, state->stdoutPipe))
        return {nullptr, error};
    if (int error = routeOutput(options.stderrTo, STDERR_FILENO, actions, stderrChild, state->stderrPipe))
        return {nullptr, error};
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory.c_str());
    // Descriptors other threads opened without O_CLOEXEC (the toolkit's, a library's) stay ours.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

    std::string program = absoluteProgram(options.program);
    // The first argument stays as the caller wrote it, even when the path used for the launch was
    // made absolute.
    std::vector<std::string> argvTexts{options.program};
    argvTexts.insert(argvTexts.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> envTexts = childEnvironment(options.environment);
    auto argv = pointers(argvTexts);
    auto envp = pointers(envTexts);

    pid_t pid = -1;
    if (int error = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data()))
        return {nullptr, error};
    state->pid = pid;
    // Called directly: the C library's own header for these lacks C linkage in this release.
    state->pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!state->pidfd) {
        int error = errno;
        ::kill(pid, SIGKILL);  // not reaped yet, so the pid is still ours
        ::waitpid(pid, nullptr, 0);
        return {nullptr, error};
    }
    return {std::unique_ptr<Process>(new Process(std::move(state))), 0};
}

Process::Process(std::shared_ptr<State> state) : state_(std::move(state)) {}

Process::~Process() {
    {
        // The watch goes first, so that the kill below does not trigger a notice for an owner that
        // is going away.
        std::lock_guard lock(state_->mutex);
        if (state_->exitWatch) {
            g_source_destroy(state_->exitWatch);
            g_source_unref(state_->exitWatch);
            state_->exitWatch = nullptr;
        }
    }
    if (state_->tryReap()) return;
    state_->kill();
    // Blocks until the killed child is reaped. A terminate() timer still pending holds its own
    // State, finds the status set and does nothing.
    wait();
}

pid_t Process::pid() const { return state_->pid; }

bool Process::running() const { return !state_->tryReap(); }

std::optional<ExitStatus> Process::exitStatus() const {
    state_->tryReap();
    return state_->currentStatus();
}

ExitStatus Process::wait() const {
    while (!state_->tryReap()) state_->pollEnd(-1);
    return *state_->currentStatus();
}

// The status is checked before the clock, so a zero time-out still reports a process that has
// already ended.
std::optional<ExitStatus> Process::waitFor(std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!state_->tryReap()) {
        int left = millisecondsUntil(deadline);
        if (left == 0) return std::nullopt;
        state_->pollEnd(left);
    }
    return state_->currentStatus();
}

// Input, both outputs and the child's end are served by one poll loop. Handling them in turn could
// deadlock: the child may block on a full error pipe while we wait on its output.
Process::Collected Process::collect(std::chrono::milliseconds drainAfterExit,
                                    std::optional<std::chrono::milliseconds> timeLimit) {
    State& s = *state_;
    bool killArmed = timeLimit.has_value();
    const auto killAt = std::chrono::steady_clock::now() + timeLimit.value_or(std::chrono::milliseconds(0));
    bool timedOut = false;
    // Moved out of the State, so the pipes close when this call returns. A second call would find
    // none and collect nothing.
    UniqueFd in = std::move(s.stdinPipe);
    UniqueFd out = std::move(s.stdoutPipe);
    UniqueFd err = std::move(s.stderrPipe);
    std::string_view pending = s.stdinData;
    if (pending.empty()) in.reset();
    Tail outTail(s.captureLimit), errTail(s.captureLimit);
    // Once the child has closed its input, the write below raises SIGPIPE as well as failing with
    // EPIPE.
    SigpipeBlocked sigpipe;

    std::optional<std::chrono::steady_clock::time_point> drainDeadline;
    bool complete = true;
    for (;;) {
        // The end is tested before the time limit, so a child that finished just in time is not
        // reported as timed out.
        if (!drainDeadline && s.tryReap()) {
            drainDeadline = std::chrono::steady_clock::now() + drainAfterExit;
            in.reset();  // nobody reads it any more
        }
        if (!drainDeadline && killArmed && millisecondsUntil(killAt) == 0) {
            s.kill();
            // Disarmed so that the kill is sent once; the loop then waits without a time-out for
            // the pidfd to announce the end.
            killArmed = false;
            timedOut = true;
        }
        // After the end, reading goes on until both outputs close or the drain time runs out. With
        // the default 3 seconds, a grandchild holding a pipe open delays the result by about that
        // long.
        if (drainDeadline) {
            if (!out && !err) break;
            if (millisecondsUntil(*drainDeadline) == 0) {
                complete = false;
                break;
            }
        }
        pollfd fds[4];
        nfds_t count = 0;
        // A slot of -1 marks a stream that is absent or already closed, since the position in fds
        // depends on which are still open.
        int inSlot = -1, outSlot = -1, errSlot = -1;
        if (in) fds[inSlot = static_cast<int>(count++)] = {in.get(), POLLOUT, 0};
        if (out) fds[outSlot = static_cast<int>(count++)] = {out.get(), POLLIN, 0};
        if (err) fds[errSlot = static_cast<int>(count++)] = {err.get(), POLLIN, 0};
        // Left out after the end: a pidfd stays readable from then on, so poll would return at
        // once and the drain would become a busy loop.
        if (!drainDeadline) fds[count++] = {s.pidfd.get(), POLLIN, 0};
        int timeout = drainDeadline ? millisecondsUntil(*drainDeadline) : killArmed ? millisecondsUntil(killAt) : -1;
        // An interrupted poll falls through with revents still zero from the setup above, so
        // nothing is touched and the loop starts over.
        if (::poll(fds, count, timeout) < 0 && errno != EINTR) break;

        if (inSlot >= 0 && fds[inSlot].revents) {
            // The pipe may accept only part of the data; the rest waits for the next round, when
            // poll says there is room again.
            ssize_t n = ::write(in.get(), pending.data(), pending.size());
            if (n > 0) pending.remove_prefix(static_cast<size_t>(n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR) pending = {};  // EPIPE: the child stopped reading
            if (pending.empty()) in.reset();
        }
        // Tests for any event, not just POLLIN: a closed pipe may report only a hang-up, and the
        // read then returns 0 and retires the descriptor.
        if (outSlot >= 0 && fds[outSlot].revents && !drainInto(out.get(), outTail)) out.reset();
        if (errSlot >= 0 && fds[errSlot].revents && !drainInto(err.get(), errTail)) err.reset();
    }
    return {wait(), outTail.take(), errTail.take(), complete, timedOut};
}

void Process::onExit(std::function<void(ExitStatus)> callback) {
    struct Watch {
        std::shared_ptr<State> state;
        std::function<void(ExitStatus)> callback;
    };
    // Held until exitWatch is set. A notice that fires on the main context before then waits for
    // this lock inside tryReap and so finds the watch recorded.
    std::lock_guard lock(state_->mutex);
    if (state_->exitWatch) {
        g_source_destroy(state_->exitWatch);
        g_source_unref(state_->exitWatch);
    }
    // The pidfd turns readable when the process ends, whether or not it has been reaped.
    GSource* source = g_unix_fd_source_new(state_->pidfd.get(), G_IO_IN);
    GUnixFDSourceFunc ended = [](gint, GIOCondition, gpointer data) -> gboolean {
            auto* watch = static_cast<Watch*>(data);
            if (!watch->state->tryReap()) return G_SOURCE_CONTINUE;
            {
                std::lock_guard lock(watch->state->mutex);
                if (watch->state->exitWatch) {
                    // Drops only the reference kept in the State; the main context holds its own
                    // until the source is removed.
                    g_source_unref(watch->state->exitWatch);
                    watch->state->exitWatch = nullptr;
                }
            }
            // Called without the lock, so the callback may query or even destroy the Process: the
            // Watch keeps the State alive.
            watch->callback(*watch->state->currentStatus());
            return G_SOURCE_REMOVE;
    };
    g_source_set_callback(
        source, G_SOURCE_FUNC(ended),
        new Watch{state_, std::move(callback)}, [](gpointer data) { delete static_cast<Watch*>(data); });
    g_source_attach(source, g_main_context_default());
    state_->exitWatch = source;
}

// The timer is not cancelled when the child ends early; it then finds the status recorded and
// sends nothing. It fires only if something runs the default main context.
void Process::terminate(std::chrono::milliseconds grace) {
    state_->sendSignal(SIGTERM);
    GSource* timer = g_timeout_source_new(static_cast<guint>(grace.count()));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            auto& state = *static_cast<std::shared_ptr<State>*>(data);
            if (!state->tryReap()) state->sendSignal(SIGKILL);
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<State>(state_), [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
    g_source_attach(timer, g_main_context_default());
    g_source_unref(timer);
}

// Both signals go to the child alone. If it leads a group, tryReap kills the remaining members
// when it finds the child ended.
ExitStatus Process::stop(std::chrono::milliseconds grace) {
    state_->sendSignal(SIGTERM);
    if (auto status = waitFor(grace)) return *status;
    state_->sendSignal(SIGKILL);
    return wait();
}

void Process::signal(int signo) const { state_->sendSignal(signo); }

}  // namespace kiv
