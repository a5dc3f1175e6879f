#pragma once
// The kernel in the main web view: its page script, built off the main thread and in place
// before the first load; the load from the local server, or from the kernel's folder when the
// server is not listening, with the loader's watchdog, reloads and startup-error page; and the
// events the shell raises on its own, held until the kernel has loaded (sent while a page
// loads, they would reach the page being replaced).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/page_script.h"
#include "platform/kernel_view.h"
#include "windows/kernel_loader.h"

namespace kiv {

class KivBridge;

class MainKernel : public std::enable_shared_from_this<MainKernel> {
public:
    // `baseURL`: the local server's address, none while it is not listening.
    MainKernel(std::shared_ptr<KivBridge> bridge, std::function<std::optional<std::string>()> baseURL,
               KernelLoader::Timings loadTimings);

    // Starts building the page script; once only.
    void preparePageScript();
    // The view the kernel lives in; its page script goes in as soon as it is built.
    void attach(std::shared_ptr<platform::KernelView> view);
    // Starts loading the kernel and arms the watchdog; a load asked for before the page script
    // is in place waits for it. Each address is loaded once: a second load would cancel the first.
    void tryLoad();
    void reload();
    void raiseEvent(std::string script);

    // Load outcomes of the view.
    void loadStarted();
    void committed() { loader_->committed(); }
    void loaded();
    void failedBeforeCommit(const std::string& description) { loader_->failedBeforeCommit(description); }
    void failedAfterCommit(const std::string& description) { loader_->failedAfterCommit(description); }

    const std::shared_ptr<platform::KernelView>& view() const { return view_; }
    int retryCount() const { return loader_ ? loader_->retryCount() : 0; }

private:
    void pageScriptReady(PageScript script);
    void installPageScript();
    void startLoad();
    std::string address() const;

    std::shared_ptr<KivBridge> bridge_;
    std::function<std::optional<std::string>()> baseURL_;
    std::shared_ptr<platform::KernelView> view_;
    std::unique_ptr<KernelLoader> loader_;
    const KernelLoader::Timings timings_;
    bool pageScriptRequested_ = false;
    std::optional<PageScript> pageScript_;
    bool pageScriptInstalled_ = false;
    bool loadWaiting_ = false;
    bool ready_ = false;
    std::vector<std::string> pendingEvents_;
};

}  // namespace kiv
