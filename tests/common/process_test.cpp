// Child processes: real programs (/bin/sh scripts, sleep, cat) started through the process class.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/main_queue.h"
#include "common/process.h"
#include "common/unique_fd.h"
#include "support/test_support.h"

using namespace std::chrono_literals;
using kiv::ExitStatus;
using kiv::Process;
using kiv::test::pumpUntil;
using kiv::test::splitNul;
using kiv::test::TempDir;

namespace {

// Runs the script with both outputs piped. The "sh" after the script becomes $0, so the extra
// arguments start at $1 and "$@" gives exactly those.
Process::Options shell(const std::string& script, std::vector<std::string> extra = {}) {
    Process::Options o;
    o.program = "/bin/sh";
    o.arguments = {"-c", script, "sh"};
    o.arguments.insert(o.arguments.end(), extra.begin(), extra.end());
    o.stdoutTo = Process::Output::pipe();
    o.stderrTo = Process::Output::pipe();
    return o;
}

// Returns null after recording the failure, so a caller must check the pointer before using it.
std::unique_ptr<Process> started(const Process::Options& options) {
    auto s = Process::start(options);
    EXPECT_TRUE(s.process) << "launch failed: " << s.errorText();
    return std::move(s.process);
}

// A failed launch gives an empty result here; started has already recorded the failure.
Process::Collected run(const Process::Options& options) {
    auto process = started(options);
    if (!process) return {};
    return process->collect();
}

// Signal 0 delivers nothing and just asks whether the pid exists. A zombie still counts, so for
// our own child a false answer means that it was reaped too.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// The signals /proc reports for the process in its "SigBlk" or "SigIgn" line.
uint64_t signalMask(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The value is a hexadecimal number behind a tab, which stoull skips. An unreadable file or an
    // absent field ends in 0, the same as no signals.
    while (std::getline(status, line))
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return 0;
}

// Signal 1 sits in bit 0, so SIGTERM, number 15, is bit 14 or 0x4000.
bool hasSignal(uint64_t mask, int signo) { return (mask >> (signo - 1)) & 1; }

// A child that ignores SIGTERM, once it has really started ignoring it.
std::unique_ptr<Process> startStubborn() {
    // Ignored signals survive exec, so this sleep ignores SIGTERM.
    auto options = shell("trap '' TERM; exec sleep 30");
    options.stdoutTo = options.stderrTo = Process::Output::null();
    // Without the wait below, a SIGTERM could land before the trap is set, and the child would die
    // of it instead of needing SIGKILL.
    auto process = started(options);
    if (process)
        pumpUntil([&] { return hasSignal(signalMask(process->pid(), "SigIgn"), SIGTERM); });
    return process;
}

}  // namespace

TEST(Process, ArgumentsReachTheProgramVerbatimWithoutAShell) {
    const std::vector<std::string> args = {"two words", "", "$HOME", "; rm -rf /", "'\"", "*", "中文 -5 度", "-x"};
    // printf repeats its format for each argument and ends it with a NUL, so the empty argument
    // and the ones with spaces can be told from their neighbours.
    auto result = run(shell("printf '%s\\0' \"$@\"", args));
    EXPECT_EQ(splitNul(result.out), args);
    EXPECT_EQ(result.status, (ExitStatus{ExitStatus::Reason::Exit, 0}));
}

TEST(Process, WorkingFolderAndEnvironmentOverrides) {
    TempDir dir;
    // ${KIV_ABSENT-unset} prints "unset" when the variable does not exist, which shows that a name
    // without an override is not made up.
    auto options = shell("pwd; printf '%s|%s|%s\\n' \"$KIV_ONE\" \"$HOME\" \"${KIV_ABSENT-unset}\"");
    options.workingDirectory = dir.path();
    // The first value holds an equals sign itself, so just the first one in the entry may separate
    // name from value.
    options.environment = {{"KIV_ONE", "a b=c"}, {"HOME", "/replaced"}};
    auto result = run(options);
    // The temporary folder may be reached through a symlink, so the expected text uses the
    // resolved path.
    std::string canonical = std::filesystem::canonical(dir.path()).string();
    EXPECT_EQ(result.out, canonical + "\na b=c|/replaced|unset\n");
    // Our own environment is untouched.
    EXPECT_STRNE(getenv("HOME"), "/replaced");
}

TEST(Process, RelativeProgramIsOurPathNotTheChildFolders) {
    TempDir dir;
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path("/bin");
    Process::Options options;
    options.program = "sh";  // /bin/sh seen from here; <dir>/sh does not exist
    options.arguments = {"-c", "pwd"};
    options.workingDirectory = dir.path();
    options.stdoutTo = Process::Output::pipe();
    auto s = Process::start(options);
    // Goes back to the old folder before the assertion, which could otherwise leave the test and
    // the ones after it running in /bin.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(s.process) << s.errorText();
    EXPECT_EQ(s.process->collect().out, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(Process, StandardInputCarriesTheDataOrReadsAsEmpty) {
    struct Case {
        std::optional<std::string> input;
        std::string expected;
    };
    std::string big(3 * 1024 * 1024, 'x');  // far more than a pipe holds at once
    const Case cases[] = {
        {std::string("朗读的文字\n"), "朗读的文字\n"},
        {std::nullopt, ""},
        {big, big},
    };
    for (const auto& c : cases) {
        auto options = shell("cat");
        // The big case needs writing and reading at the same time: cat stops taking input once its
        // output pipe is full, so sending all 3 MiB before reading would hang.
        options.stdinData = c.input;
        // Raised to the largest input, because captured output beyond the limit loses its
        // beginning.
        options.captureLimit = big.size();
        auto result = run(options);
        EXPECT_EQ(result.out.size(), c.expected.size());
        // Compares inside EXPECT_TRUE, so a mismatch does not print megabytes of text.
        EXPECT_TRUE(result.out == c.expected);
        EXPECT_TRUE(result.status.success());
    }
}

TEST(Process, AChildThatNeverReadsItsInputDoesNotTakeUsDown) {
    auto options = shell("exit 3");
    // 4 MiB do not fit in the pipe, so the child exits with most of it unwritten and the write
    // hits a broken pipe. The SIGPIPE must not end this program, and the exit code 3 must still be
    // reported.
    options.stdinData = std::string(4 * 1024 * 1024, 'y');
    auto result = run(options);
    EXPECT_EQ(result.status, (ExitStatus{ExitStatus::Reason::Exit, 3}));
}

TEST(Process, CapturedOutputKeepsOnlyItsTail) {
    auto options = shell("head -c 300000 /dev/zero | tr '\\0' 'a' >&2; echo END >&2; echo out");
    // Standard error gets 300,000 letters and then "END" with its newline; the last 1,024 bytes
    // are 1,020 letters and those 4.
    options.captureLimit = 1024;
    auto result = run(options);
    EXPECT_EQ(result.err.size(), 1024u);
    EXPECT_TRUE(result.err.ends_with("aaaEND\n"));
    EXPECT_EQ(result.out, "out\n");
    // Cutting output to its tail does not make it incomplete; the flag tells whether the pipes
    // were read to their end.
    EXPECT_TRUE(result.outputComplete);
}

TEST(Process, LaunchFailuresAreReportedWithTheSystemError) {
    TempDir dir;
    std::string plain = dir.write("plain.txt", "not a program");
    struct Case {
        const char* what;
        Process::Options options;
        int error;
    };
    Process::Options missing;
    missing.program = dir.file("nope");
    Process::Options folder;
    folder.program = dir.path();
    Process::Options notExecutable;
    notExecutable.program = plain;
    Process::Options badFolder;
    // The program is fine here and in the next setup. The working folder or the log file is at
    // fault, and that must show up as a failed start with the system's error, not as a child that
    // exits with some code.
    badFolder.program = "/bin/true";
    badFolder.workingDirectory = dir.file("gone");
    Process::Options badLog;
    badLog.program = "/bin/true";
    badLog.stdoutTo = Process::Output::appendTo(dir.file("gone/log.txt"));
    Process::Options empty;
    const Case cases[] = {
        {"missing program", missing, ENOENT},     {"folder", folder, EACCES},
        {"not executable", notExecutable, EACCES}, {"missing working folder", badFolder, ENOENT},
        {"log in a missing folder", badLog, ENOENT}, {"empty program", empty, ENOENT},
    };
    for (const auto& c : cases) {
        auto s = Process::start(c.options);
        EXPECT_FALSE(s.process) << c.what;
        EXPECT_EQ(s.error, c.error) << c.what;
        EXPECT_EQ(s.errorText(), std::system_category().message(c.error)) << c.what;
    }
}

TEST(Process, ExitCodesAndSignalsAreTold) {
    EXPECT_EQ(run(shell("exit 7")).status, (ExitStatus{ExitStatus::Reason::Exit, 7}));
    // $$ is the shell's own pid, so the shell dies of a signal whose default action is to
    // terminate.
    EXPECT_EQ(run(shell("kill -USR1 $$")).status, (ExitStatus{ExitStatus::Reason::Signal, SIGUSR1}));
}

TEST(Process, TimedWaitThenStopWithTermOrKill) {
    Process::Options polite;
    polite.program = "/bin/sleep";
    polite.arguments = {"30"};
    auto a = started(polite);
    ASSERT_TRUE(a);
    // Running out of time here leaves the child alone, so it is still there for stop to end.
    EXPECT_FALSE(a->waitFor(50ms));
    EXPECT_TRUE(a->running());
    // sleep dies of the SIGTERM at once, so the 10 s of grace are not used up.
    EXPECT_EQ(a->stop(10s), (ExitStatus{ExitStatus::Reason::Signal, SIGTERM}));
    EXPECT_FALSE(a->running());

    auto b = startStubborn();
    ASSERT_TRUE(b);
    // The SIGTERM has no effect on this child, so stop waits out the 200 ms and then sends
    // SIGKILL.
    EXPECT_EQ(b->stop(200ms), (ExitStatus{ExitStatus::Reason::Signal, SIGKILL}));
}

TEST(Process, ChildStartsWithDefaultSignalsAndOnlyTheStandardDescriptors) {
    // What this thread blocks or ignores must not reach the child.
    sigset_t term, previousMask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // A blocked signal and an ignored one are separate states, and both pass through fork and
    // exec. SIGTERM covers the first and SIGHUP the second.
    pthread_sigmask(SIG_BLOCK, &term, &previousMask);
    struct sigaction ignore {}, previousAction{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &previousAction);
    // Without close-on-exec this descriptor would stay open in the child and show up as a fourth
    // entry in the listing below.
    kiv::UniqueFd leaky(::open("/dev/null", O_RDONLY));  // no O_CLOEXEC

    Process::Options options;
    options.program = "/bin/sleep";
    options.arguments = {"30"};
    auto sleeper = started(options);

    // Both settings are put back before the first assertion can leave the test, so later tests do
    // not inherit them.
    sigaction(SIGHUP, &previousAction, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ASSERT_TRUE(sleeper);
    EXPECT_FALSE(hasSignal(signalMask(sleeper->pid(), "SigBlk"), SIGTERM));
    EXPECT_FALSE(hasSignal(signalMask(sleeper->pid(), "SigIgn"), SIGHUP));
    // The child's own descriptors, read from here: a descriptor it was handed stays, while one
    // the program opens for a moment as it starts (its locale files) goes.
    const std::string fdFolder = "/proc/" + std::to_string(sleeper->pid()) + "/fd";
    std::string listing;
    // Looks up to 50 times, 20 ms apart, so for about a second, and stops as soon as just 0, 1 and
    // 2 are open.
    for (int attempt = 0; attempt < 50 && listing != "0 1 2 "; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<int> fds;
        for (const auto& entry : std::filesystem::directory_iterator(fdFolder))
            fds.push_back(std::stoi(entry.path().filename().string()));
        // The folder's order is not guaranteed, so the numbers are sorted before they are compared
        // as text.
        std::sort(fds.begin(), fds.end());
        listing.clear();
        for (int fd : fds) listing += std::to_string(fd) + " ";
    }
    EXPECT_EQ(listing, "0 1 2 ");
}

TEST(Process, ExitNoticeArrivesOnTheMainContext) {
    auto process = started(shell("exit 4"));
    ASSERT_TRUE(process);
    std::optional<ExitStatus> seen;
    bool onMain = false;
    // The callback writes to locals of this test, which is fine because it runs on the main
    // context while pumpUntil is pumping, before they go out of scope.
    process->onExit([&](ExitStatus status) {
        seen = status;
        onMain = kiv::isMainThread();
    });
    ASSERT_TRUE(pumpUntil([&] { return seen.has_value(); }));
    EXPECT_EQ(*seen, (ExitStatus{ExitStatus::Reason::Exit, 4}));
    EXPECT_TRUE(onMain);

    // Asked after the end (and after the reaping), the notice still comes.
    std::optional<ExitStatus> late;
    process->onExit([&](ExitStatus status) { late = status; });
    ASSERT_TRUE(pumpUntil([&] { return late.has_value(); }));
    EXPECT_EQ(*late, *seen);
}

TEST(Process, TerminateEscalatesWithoutBlockingTheMainContext) {
    auto process = startStubborn();
    ASSERT_TRUE(process);
    std::optional<ExitStatus> seen;
    process->onExit([&](ExitStatus status) { seen = status; });
    // The child ignores the SIGTERM, so it has to be killed once the 150 ms are over. That happens
    // while pumpUntil below keeps the main context running.
    process->terminate(150ms);
    EXPECT_TRUE(process->running()) << "terminate must return before the process ends";
    ASSERT_TRUE(pumpUntil([&] { return seen.has_value(); }));
    EXPECT_EQ(*seen, (ExitStatus{ExitStatus::Reason::Signal, SIGKILL}));
}

TEST(Process, DroppingTheHandleEndsTheChild) {
    Process::Options options;
    options.program = "/bin/sleep";
    options.arguments = {"30"};
    auto process = started(options);
    ASSERT_TRUE(process);
    pid_t pid = process->pid();
    bool noticed = false;
    process->onExit([&](ExitStatus) { noticed = true; });
    // Dropping the handle also cancels the exit notice; the 50 ms of pumping below give one that
    // was wrongly kept the time to arrive.
    process.reset();
    EXPECT_FALSE(alive(pid)) << "killed and reaped, so no zombie is left";
    kiv::test::pumpFor(50ms);
    EXPECT_FALSE(noticed);
}

TEST(Process, OutputAppendsToALogFile) {
    TempDir dir;
    std::string log = dir.write("server.log", "earlier\n");
    for (const char* word : {"one", "two"}) {
        auto options = shell(std::string("echo ") + word + "; echo " + word + "-err >&2");
        // Both streams append to one file, so a script's lines keep the order they were written in
        // and the second child adds to the first one's output.
        options.stdoutTo = options.stderrTo = Process::Output::appendTo(log);
        auto process = started(options);
        ASSERT_TRUE(process);
        EXPECT_TRUE(process->wait().success());
    }
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "earlier\none\none-err\ntwo\ntwo-err\n");
}

TEST(Process, CollectGivesUpOnPipesAGrandchildKeepsOpen) {
    // The shell exits at once, but the background sleep inherits both pipes and would hold off
    // their end for 30 s. $! prints its pid so that it can be killed below.
    auto options = shell("sleep 30 & echo $!; echo started >&2");
    auto process = started(options);
    ASSERT_TRUE(process);
    // The 300 ms bound the wait for the pipes to close; what was read until then is still
    // returned, with outputComplete false.
    auto result = process->collect(300ms);
    EXPECT_TRUE(result.status.success());
    EXPECT_FALSE(result.outputComplete);
    EXPECT_EQ(result.err, "started\n");
    pid_t grandchild = std::stoi(result.out);
    // The pid goes to kill, where 0 would mean our own process group.
    ASSERT_GT(grandchild, 0);
    ::kill(grandchild, SIGKILL);
}

// A child leading its own group takes what it started with it, at its end or at a time limit.
TEST(Process, AGroupLeaderTakesItsHelpersWithItAtItsEndOrItsTimeLimit) {
    struct Case {
        const char* script;
        std::optional<std::chrono::milliseconds> limit;
        bool timedOut;
    };
    // In the second script exec turns the shell itself into a sleep, so the group leader runs on
    // until the limit ends it, while the first leader exits and leaves its helper behind.
    const Case cases[] = {
        {"sleep 30 & echo $!; echo started >&2", std::nullopt, false},   // ends, leaving a helper
        {"sleep 30 & echo $!; exec sleep 30", 300ms, true},                // never ends
    };
    for (const auto& c : cases) {
        auto options = shell(c.script);
        options.ownProcessGroup = true;
        auto process = started(options);
        ASSERT_TRUE(process);
        // The first time bounds the wait for the pipes and the second the child's run. Ending the
        // whole group closes the helper's copies of the pipes, so the output is complete in both
        // cases, well before the helper's 30 s.
        auto result = process->collect(3s, c.limit);
        EXPECT_EQ(result.timedOut, c.timedOut) << c.script;
        if (c.timedOut) EXPECT_EQ(result.status, (ExitStatus{ExitStatus::Reason::Signal, SIGKILL}));
        else EXPECT_TRUE(result.status.success());
        EXPECT_TRUE(result.outputComplete) << "the helper kept the pipes open";
        // stoi throws on empty text, so a missing pid has to fail here first.
        ASSERT_FALSE(result.out.empty()) << c.script;
        pid_t helper = std::stoi(result.out);
        // The helper was started by the shell and is not our child, so there is no handle to wait
        // on and its end is polled for.
        EXPECT_TRUE(pumpUntil([&] { return !kiv::test::processAlive(helper); })) << c.script;
        ::kill(helper, SIGKILL);
    }
    // A limit that is not reached changes nothing.
    auto quick = run(shell("echo done"));
    auto limited = started(shell("echo done"));
    ASSERT_TRUE(limited);
    auto result = limited->collect(3s, 30s);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, quick.out);
}

TEST(Process, ManyAtOnceFromSeveralThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized afterwards, so each thread can write its own
    // element without a lock.
    std::vector<std::string> outputs(8);
    for (size_t i = 0; i < outputs.size(); ++i) {
        threads.emplace_back([&, i] {
            // cat ends when the last write end of its input closes. If a child started at the same
            // moment inherited another's write end, that cat would go on waiting. The index in $1
            // shows that each output went back to its own thread.
            auto options = shell("cat; echo \" $1\"", {std::to_string(i)});
            options.stdinData = "request";
            auto s = Process::start(options);
            if (s.process) outputs[i] = s.process->collect().out;
        });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], "request " + std::to_string(i) + "\n");
}
