#include "windows/kernel_loader.h"

#include "common/log.h"
#include "windows/startup_error_page.h"

namespace kiv {
namespace {

constexpr int kMaxAutomaticReloads = 2;
// Logged as the failure's description, as a load's own errors are.
constexpr const char* kRequestTimedOut = "请求超时";

}  // namespace

KernelLoader::KernelLoader(std::weak_ptr<platform::KernelView> view,
                           std::function<std::optional<std::string>()> retryAddress,
                           std::function<std::string()> standInAddress, Timings timings)
    : view_(std::move(view)),
      retryAddress_(std::move(retryAddress)),
      standInAddress_(std::move(standInAddress)),
      timings_(timings) {}

// The timers belong to this object and stop with it, so their callbacks may use it.
void KernelLoader::armWatchdog() {
    watchdog_ = Timer::once(timings_.watchdogMs, [this] { timedOut(); });
}

void KernelLoader::timedOut() {
    auto view = view_.lock();
    if (!view) return;
    if (view->currentURL().empty() || retryCount_ >= kMaxAutomaticReloads) {
        logLine("[KivApp] ⚠️ 页面加载超时");
        showStartupErrorPage();
    }
}

void KernelLoader::loadStarted() {
    request_ = Timer::once(timings_.requestTimeoutMs, [this] { requestTimedOut(); });
}

void KernelLoader::committed() { request_.cancel(); }

void KernelLoader::requestTimedOut() {
    auto view = view_.lock();
    if (!view || !view->isLoading()) return;  // ended in a way that reported nothing (stopped)
    // Stopped, it ends cancelled, which the view does not report: the time-out is the failure.
    view->stopLoading();
    failedBeforeCommit(kRequestTimedOut);
}

void KernelLoader::loaded() {
    auto view = view_.lock();
    std::string url = view ? view->currentURL() : "";
    logLine("[KivApp] 页面加载完成: " + (url.empty() ? std::string("?") : url));
    retryCount_ = 0;
    watchdog_.cancel();
    request_.cancel();
}

void KernelLoader::failedBeforeCommit(const std::string& description) {
    request_.cancel();
    logLine("[KivApp] ❌ 页面加载失败: " + description);
    if (retryCount_ < kMaxAutomaticReloads && retryAddress_()) {
        ++retryCount_;
        logLine("[KivApp] 第 " + std::to_string(retryCount_) + " 次重试…");
        retry_ = Timer::once(timings_.retryDelayMs, [this] {
            auto view = view_.lock();
            if (!view) return;
            if (auto address = retryAddress_()) view->loadURL(*address);
        });
        return;
    }
    showStartupErrorPage();
}

void KernelLoader::failedAfterCommit(const std::string& description) {
    logLine("[KivApp] ❌ 导航失败: " + description);
}

void KernelLoader::showStartupErrorPage() {
    auto view = view_.lock();
    if (!view) return;
    // Being shown counts as a finished load: the reloads start afresh and the watchdog is done.
    view->showSubstituteHTML(startupErrorPageHTML(), standInAddress_());
    retryCount_ = 0;
    watchdog_.cancel();
    request_.cancel();
}

}  // namespace kiv
