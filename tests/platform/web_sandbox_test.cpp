// Deciding on the web processes' sandbox: stand-in bubblewrap programs (shell scripts) that
// succeed, refuse, die or hang, run through the real process class.
#include "platform/web_sandbox.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

using namespace std::chrono_literals;
using kiv::platform::decideWebSandbox;
using kiv::platform::WebSandboxProbe;

namespace {

// A stand-in for bwrap in its own folder, which also gets the arguments it was given ("args").
std::string standIn(const kiv::test::TempDir& dir, const std::string& name, const std::string& body) {
    std::string path = dir.write(name + "/bwrap", "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"$(dirname \"$0\")/args\"\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string refusedLine(const std::string& reason) {
    return "[KivApp] ⚠️ 无法创建网页进程沙箱（" + reason + "），网页进程在沙箱外运行";
}

// Sets (or, with nullopt, removes) a variable while alive.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(WebSandbox, AThrowawaySandboxThatRunsTurnsItOn) {
    kiv::test::TempDir dir;
    std::string program = standIn(dir, "works", "exit 0");
    auto verdict = decideWebSandbox({.bwrapProgram = program});
    EXPECT_TRUE(verdict.enabled);
    EXPECT_EQ(verdict.logLine, "[KivApp] 网页进程沙箱已开启（" + program + "）");
    // The namespaces WebKit's launcher asks for, /proc and /dev mounted as it mounts them, around
    // a program that does nothing.
    std::string args = readAll(dir.file("works/args"));
    for (const char* wanted : {"--unshare-all\n", "--ro-bind\n/\n/\n", "--proc\n/proc\n", "--dev\n/dev\n"})
        EXPECT_NE(args.find(wanted), std::string::npos) << wanted << " missing from:\n" << args;
    EXPECT_TRUE(args.ends_with("\ntrue\n")) << args;
}

TEST(WebSandbox, EveryWayOfFailingLeavesItOffWithTheReason) {
    kiv::test::TempDir dir;
    struct Case {
        const char* name;
        std::string program;
        std::string reason;  // between the brackets of the log line
    };
    const Case cases[] = {
        {"refused",
         standIn(dir, "refused", "echo 'bwrap: No permissions to create new namespace' >&2\necho 'second line' >&2\nexit 1"),
         "bwrap: No permissions to create new namespace"},
        {"silent exit", standIn(dir, "silent", "exit 3"), dir.file("silent/bwrap") + " 退出码 3"},
        {"killed", standIn(dir, "killed", "kill -9 $$"), dir.file("killed/bwrap") + " 被信号 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto verdict = decideWebSandbox({.bwrapProgram = c.program});
        EXPECT_FALSE(verdict.enabled);
        EXPECT_EQ(verdict.logLine, refusedLine(c.reason));
    }

    // The system's text for the failed start is in the user's language; it follows the program.
    std::string missing = dir.file("no-such-bwrap");
    auto verdict = decideWebSandbox({.bwrapProgram = missing});
    EXPECT_FALSE(verdict.enabled);
    std::string line = refusedLine(missing + ": ");
    std::string before = line.substr(0, line.find("），"));
    EXPECT_TRUE(verdict.logLine.starts_with(before)) << verdict.logLine;
    EXPECT_GT(verdict.logLine.size(), line.size()) << "no reason given: " << verdict.logLine;
}

TEST(WebSandbox, AHangingProbeIsEndedAndCountsAsUnavailable) {
    kiv::test::TempDir dir;
    std::string program = standIn(dir, "hangs", "echo $$ >\"$(dirname \"$0\")/pid\"\nexec sleep 30");
    auto verdict = decideWebSandbox({.bwrapProgram = program, .timeout = 1s});
    EXPECT_FALSE(verdict.enabled);
    EXPECT_EQ(verdict.logLine, refusedLine(program + " 无响应"));
    // Empty when the machine was too busy for the script to start before it was ended.
    std::string pid = readAll(dir.file("hangs/pid"));
    if (!pid.empty()) {
        EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the probe was left running";
    }
}

TEST(WebSandbox, WebKitsOwnSwitchIsHonouredWithoutProbing) {
    kiv::test::TempDir dir;
    std::string program = standIn(dir, "unused", "exit 0");
    auto verdict = decideWebSandbox({.bwrapProgram = program, .disabledByEnvironment = true});
    EXPECT_FALSE(verdict.enabled);
    EXPECT_EQ(verdict.logLine, "[KivApp] ⚠️ 网页进程沙箱已被 WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS 关闭");
    EXPECT_FALSE(std::ifstream(dir.file("unused/args")).good()) << "the probe ran";
}

TEST(WebSandbox, TheProbeIsReadFromTheEnvironment) {
    struct Case {
        std::optional<std::string> bwrap, disable;
        std::string program;
        bool disabled;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "/usr/bin/bwrap", false},
        {"", "", "/usr/bin/bwrap", true},
        {"/opt/bwrap", "1", "/opt/bwrap", true},
        {std::nullopt, "0", "/usr/bin/bwrap", false},
        {std::nullopt, "yes", "/usr/bin/bwrap", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bwrap.value_or("(unset)") + " / " + c.disable.value_or("(unset)"));
        ScopedEnv bwrap("LANJUAN_BWRAP", c.bwrap);
        ScopedEnv disable("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", c.disable);
        auto probe = kiv::platform::webSandboxProbeFromEnvironment();
        EXPECT_EQ(probe.bwrapProgram, c.program);
        EXPECT_EQ(probe.disabledByEnvironment, c.disabled);
    }
}

// The process decides once, on the work pool, whoever asks and from whichever thread. (The only
// test of this program that asks for the process's decision.)
TEST(WebSandbox, TheProcessDecidesOnceForEveryone) {
    kiv::test::TempDir dir;
    std::string program = standIn(dir, "counted", "echo run >>\"$(dirname \"$0\")/runs\"\nexit 0");
    ScopedEnv bwrap("LANJUAN_BWRAP", program);
    ScopedEnv disable("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", std::nullopt);
    kiv::platform::startDecidingWebSandbox();
    std::vector<const kiv::platform::WebSandboxVerdict*> seen(4);
    std::vector<std::thread> askers;
    askers.reserve(seen.size());
    for (auto& slot : seen) askers.emplace_back([&slot] { slot = &kiv::platform::webSandboxVerdict(); });
    for (auto& asker : askers) asker.join();
    kiv::platform::startDecidingWebSandbox();
    for (const auto* verdict : seen) EXPECT_EQ(verdict, &kiv::platform::webSandboxVerdict());
    EXPECT_TRUE(seen.front()->enabled);
    EXPECT_EQ(readAll(dir.file("counted/runs")), "run\n");
}
