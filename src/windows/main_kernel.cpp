/*
 * Brings the kernel up in steps that may finish in either order: the page script is built and the
 * view is attached. installPageScript runs after each of the two and goes ahead once both are
 * there; a load asked for earlier, noted in loadWaiting_, starts from it. After that the view's
 * load outcomes switch ready_, which decides whether a raised event is sent or queued. attach must
 * come before any load outcome is passed in, because it makes the loader they go to.
 */
#include "windows/main_kernel.h"

#include <glib.h>

#include <utility>

#include "bridge/kiv_bridge.h"
#include "common/glib_ptr.h"
#include "common/log.h"
#include "common/paths.h"
#include "windows/page_script_gathering.h"

namespace kiv {
namespace {

std::string fallbackIndexPath() { return paths::join(paths::resourcesDir(), "www/index.html"); }

}  // namespace

MainKernel::MainKernel(std::shared_ptr<KivBridge> bridge, std::function<std::optional<std::string>()> baseURL,
                       KernelLoader::Timings loadTimings)
    : bridge_(std::move(bridge)), baseURL_(std::move(baseURL)), timings_(loadTimings) {}

// The object must be owned by a shared_ptr: without one weak_from_this() is empty and the finished
// script is dropped.
void MainKernel::preparePageScript() {
    if (std::exchange(pageScriptRequested_, true)) return;
    gatherPageScript(bridge_, [weakSelf = weak_from_this()](PageScript script) {
        if (auto self = weakSelf.lock()) self->pageScriptReady(std::move(script));
    });
}

void MainKernel::attach(std::shared_ptr<platform::KernelView> view) {
    view_ = std::move(view);
    loader_ = std::make_unique<KernelLoader>(view_, baseURL_, [this] { return address(); }, timings_);
    installPageScript();
}

void MainKernel::pageScriptReady(PageScript script) {
    pageScript_ = std::move(script);
    installPageScript();
}

void MainKernel::installPageScript() {
    if (!view_ || !pageScript_ || pageScriptInstalled_) return;
    view_->setUserScript(pageScript_->source, pageScript_->allowList);
    pageScriptInstalled_ = true;
    if (std::exchange(loadWaiting_, false)) startLoad();
}

void MainKernel::startLoad() {
    if (!pageScriptInstalled_) {
        loadWaiting_ = true;
    } else if (auto base = baseURL_()) {
        if (view_->currentURL() != *base) view_->loadURL(*base);
    } else if (view_->currentURL() != address()) {
        // With no base address, address() is this file's URI, so asking again while the view shows
        // it loads nothing.
        view_->loadFile(fallbackIndexPath());
    }
}

void MainKernel::tryLoad() {
    if (!view_) return;
    const bool served = baseURL_().has_value();
    if (!served) logLine("[KivApp] ⚠️ HTTP 服务未就绪，回退 file:// 加载");
    startLoad();
    if (served) loader_->armWatchdog();
}

void MainKernel::reload() {
    if (view_) view_->reload();
}

void MainKernel::loadStarted() {
    ready_ = false;
    loader_->loadStarted();
}

void MainKernel::loaded() {
    loader_->loaded();
    ready_ = true;
    // Emptied before sending, so an event queued once is not sent again after a later reload.
    for (auto& script : std::exchange(pendingEvents_, {})) bridge_->notifyJS(std::move(script));
}

void MainKernel::raiseEvent(std::string script) {
    if (ready_) {
        bridge_->notifyJS(std::move(script));
        return;
    }
    pendingEvents_.push_back(std::move(script));
}

std::string MainKernel::address() const {
    if (auto base = baseURL_()) return *base;
    GCharPtr uri(g_filename_to_uri(fallbackIndexPath().c_str(), nullptr, nullptr));
    return uri ? uri.get() : "";
}

}  // namespace kiv
