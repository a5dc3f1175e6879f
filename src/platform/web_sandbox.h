#pragma once
// Whether WebKit's web processes can run confined by bubblewrap on this machine. Once asked for
// a sandbox, WebKit starts every web process through bwrap and ends the whole app when bwrap
// fails (no unprivileged user namespaces, no bwrap), so the app tries a throwaway sandbox once
// before the first web view and runs unconfined, saying so once, when that fails.
#include <chrono>
#include <string>

namespace kiv::platform {

struct WebSandboxProbe {
    // The bubblewrap program WebKit runs: its build names /usr/bin/bwrap. LANJUAN_BWRAP
    // replaces it, so that a machine without a working one can be shown.
    std::string bwrapProgram;
    // WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set (to anything but "0"): WebKit ignores
    // any request for a sandbox.
    bool disabledByEnvironment = false;
    std::chrono::milliseconds timeout{5000};
};

struct WebSandboxVerdict {
    bool enabled = false;
    std::string logLine;  // logged once, when the shared web context is made
};

WebSandboxProbe webSandboxProbeFromEnvironment();

// Runs the throwaway sandbox: blocking, for a work-pool thread.
WebSandboxVerdict decideWebSandbox(const WebSandboxProbe& probe);

// Starts deciding on the work pool, at most once per process; early in the launch, so that the
// answer is in by the first web view.
void startDecidingWebSandbox();
// The process's decision: waits for the one started above, or decides now when none was.
const WebSandboxVerdict& webSandboxVerdict();

}  // namespace kiv::platform
