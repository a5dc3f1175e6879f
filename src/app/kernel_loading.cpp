// Loading the kernel into the main web view: the server's address or the file-system fallback,
// with the watchdog, the automatic reloads and the startup-error page of its loader.
#include <glib.h>

#include <utility>

#include "app/app_delegate.h"
#include "app/page_script_gathering.h"
#include "bridge/kiv_bridge.h"
#include "common/glib_ptr.h"
#include "common/log.h"
#include "common/paths.h"
#include "server/kiv_http_server.h"

namespace kiv {
namespace {

std::string fallbackIndexPath() { return paths::join(paths::resourcesDir(), "www/index.html"); }

}  // namespace

// Asks for the page script once; repeated calls return at the flag. The weak pointer lets an
// answer that arrives after the delegate's end be dropped.
void AppDelegate::preparePageScript() {
    if (std::exchange(pageScriptRequested_, true)) return;
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    gatherPageScript(bridge_, [weakSelf](PageScript script) {
        if (auto self = weakSelf.lock()) self->pageScriptReady(std::move(script));
    });
}

void AppDelegate::pageScriptReady(PageScript script) {
    pageScript_ = std::move(script);
    installPageScript();
}

// Needs both the view and the script, and acts only once. A load that was held back for the script
// starts here, after the script has been set.
void AppDelegate::installPageScript() {
    if (!webView_ || !pageScript_ || pageScriptInstalled_) return;
    webView_->setUserScript(pageScript_->source, pageScript_->allowList);
    pageScriptInstalled_ = true;
    if (std::exchange(kernelLoadWaiting_, false)) startKernelLoad();
}

void AppDelegate::startKernelLoad() {
    // Each address is loaded only once: a second load would cancel the first one under way.
    if (!pageScriptInstalled_) {
        // The request is only remembered; installPageScript repeats it, so the kernel does not
        // load without its page script.
        kernelLoadWaiting_ = true;
    } else if (auto base = server_.baseURL()) {
        if (webView_->currentURL() != *base) webView_->loadURL(*base);
    } else if (webView_->currentURL() != kernelAddress()) {
        webView_->loadFile(fallbackIndexPath());
    }
}

// The watchdog is armed for the served address only, even if the load itself still waits for the
// page script.
void AppDelegate::tryLoad() {
    if (!webView_) return;
    const bool served = server_.baseURL().has_value();
    if (!served) logLine("[KivApp] ⚠️ HTTP 服务未就绪，回退 file:// 加载");
    startKernelLoad();
    if (served) loader_->armWatchdog();
}

void AppDelegate::reloadPage() {
    if (webView_) webView_->reload();
}

void AppDelegate::kernelLoadStarted() {
    kernelReady_ = false;
    loader_->loadStarted();
}

void AppDelegate::kernelLoaded() {
    loader_->loaded();
    kernelReady_ = true;
    // The queue is emptied before the loop, so an event added during notifyJS cannot disturb the
    // iteration, and each queued event is sent once, in order.
    for (auto& script : std::exchange(pendingKernelEvents_, {})) bridge_->notifyJS(std::move(script));
}

// Gives the fallback page's file URI while the server has no address, or "" if the path cannot be
// converted.
std::string AppDelegate::kernelAddress() const {
    if (auto base = server_.baseURL()) return *base;
    GCharPtr uri(g_filename_to_uri(fallbackIndexPath().c_str(), nullptr, nullptr));
    return uri ? uri.get() : "";
}

void AppDelegate::makeKernelLoader() {
    // Both addresses are passed as functions, so the loader sees the server's state at the moment
    // it asks.
    loader_ = std::make_unique<KernelLoader>(
        webView_, [this] { return server_.baseURL(); }, [this] { return kernelAddress(); });
    loader_->setTimings(timings_);
}

}  // namespace kiv
