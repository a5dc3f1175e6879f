#pragma once
// The outcomes of one kernel view's loads: a finished load is logged and ends the watchdog; a
// load that fails before its commit, or has no answer 60 s after it started, is tried again
// twice, 1.5 s apart, and then the startup-error page stands in for the kernel. The main and
// the mini window each have one.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/timer.h"
#include "platform/kernel_view.h"

namespace kiv {

class KernelLoader {
public:
    // Delays of the load watchdog, of the reload after a failed load, and the time a load may
    // wait for the server's answer.
    struct Timings {
        unsigned watchdogMs = 10000;
        unsigned retryDelayMs = 1500;
        unsigned requestTimeoutMs = 60000;
    };

    // `retryAddress`: the kernel's address now, none when the local server is not listening
    // (then a failure is not tried again). `standInAddress`: the address the startup-error page
    // takes, so that its own reload button loads the kernel again.
    KernelLoader(std::weak_ptr<platform::KernelView> view, std::function<std::optional<std::string>()> retryAddress,
                 std::function<std::string()> standInAddress, Timings timings);

    int retryCount() const { return retryCount_; }

    // (Re)starts the watchdog: when it fires, a view without an address, or one that has been
    // reloaded twice already, gets the startup-error page.
    void armWatchdog();
    // A load of the view started; it fails unless answered (committed) in time.
    void loadStarted();
    void committed();
    void loaded();
    void failedBeforeCommit(const std::string& description);
    void failedAfterCommit(const std::string& description);
    void showStartupErrorPage();

private:
    void timedOut();
    void requestTimedOut();

    std::weak_ptr<platform::KernelView> view_;
    std::function<std::optional<std::string>()> retryAddress_;
    std::function<std::string()> standInAddress_;
    const Timings timings_;
    int retryCount_ = 0;
    Timer watchdog_;
    Timer retry_;
    Timer request_;
};

}  // namespace kiv
