/*
 * Finds out whether web processes can be sandboxed by running bwrap once around a trivial program,
 * and words the outcome as a log message. startDecidingWebSandbox puts the probe on a worker, and
 * webSandboxVerdict starts it if needed and waits for the answer. Both share one Decision, so the
 * probe runs at most once per process.
 */
#include "platform/web_sandbox.h"

#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>

#include "common/process.h"
#include "common/trim.h"
#include "common/work_pool.h"

namespace kiv::platform {
namespace {

constexpr const char* kWebKitBwrap = "/usr/bin/bwrap";

// Trimming first skips leading blank lines: "\nbwrap: a\nb" gives "bwrap: a". Without a newline,
// find returns npos and the whole text is kept.
std::string firstLine(const std::string& text) {
    std::string trimmed = trimWhitespace(text);
    return trimmed.substr(0, trimmed.find('\n'));
}

WebSandboxVerdict unavailable(const std::string& why) {
    return {false, "[KivApp] ⚠️ 无法创建网页进程沙箱（" + why + "），网页进程在沙箱外运行"};
}

struct Decision {
    std::once_flag started;
    std::shared_future<WebSandboxVerdict> verdict;
};

Decision& decision() {
    static Decision d;
    return d;
}

}  // namespace

WebSandboxProbe webSandboxProbeFromEnvironment() {
    WebSandboxProbe probe;
    const char* bwrap = std::getenv("LANJUAN_BWRAP");
    // An unset or empty variable falls back to the default path.
    probe.bwrapProgram = bwrap && *bwrap ? bwrap : kWebKitBwrap;
    // WebKit reads any value but "0" as set, the empty one too.
    const char* disabled = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
    probe.disabledByEnvironment = disabled && std::string_view(disabled) != "0";
    return probe;
}

WebSandboxVerdict decideWebSandbox(const WebSandboxProbe& probe) {
    if (probe.disabledByEnvironment)
        return {false, "[KivApp] ⚠️ 网页进程沙箱已被 WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS 关闭"};
    // The namespaces and mounts WebKit's launcher asks for, around a program that does nothing.
    Process::Options options;
    options.program = probe.bwrapProgram;
    // bwrap applies mounts in the order given, so /proc and /dev must follow the read-only root or
    // it would cover them.
    options.arguments = {"--unshare-all", "--die-with-parent", "--new-session", "--ro-bind", "/", "/",
                         "--proc", "/proc", "--dev", "/dev", "true"};
    options.stderrTo = Process::Output::pipe();
    options.captureLimit = 4096;
    auto started = Process::start(options);
    if (!started.process) return unavailable(probe.bwrapProgram + ": " + started.errorText());
    // A bwrap that hangs counts as no sandbox: it is stopped after the timeout, so waiting callers
    // still get a verdict.
    if (!started.process->waitFor(probe.timeout)) {
        started.process->stop(std::chrono::milliseconds(200));
        return unavailable(probe.bwrapProgram + " 无响应");
    }
    auto collected = started.process->collect(std::chrono::milliseconds(200));
    if (collected.status.success()) return {true, "[KivApp] 网页进程沙箱已开启（" + probe.bwrapProgram + "）"};
    std::string why = firstLine(collected.err);
    // With nothing on stderr, the status becomes the reason: exit code 1 gives "/usr/bin/bwrap 退出码
    // 1" with the default program.
    if (why.empty()) {
        bool signalled = collected.status.reason == ExitStatus::Reason::Signal;
        why = probe.bwrapProgram + (signalled ? " 被信号 " : " 退出码 ") + std::to_string(collected.status.code);
    }
    return unavailable(why);
}

void startDecidingWebSandbox() {
    Decision& d = decision();
    std::call_once(d.started, [&d] {
        // The task shares ownership of the promise, which must outlive this call. The future is
        // stored before call_once returns, so every caller finds it valid.
        auto promise = std::make_shared<std::promise<WebSandboxVerdict>>();
        d.verdict = promise->get_future().share();
        runBlocking([promise] { promise->set_value(decideWebSandbox(webSandboxProbeFromEnvironment())); },
                    Priority::UserInitiated);
    });
}

// Blocks until the probe ends; calling startDecidingWebSandbox early shortens the wait. The
// reference points into the static Decision's shared state, so it stays valid after the call.
const WebSandboxVerdict& webSandboxVerdict() {
    startDecidingWebSandbox();
    return decision().verdict.get();
}

}  // namespace kiv::platform
