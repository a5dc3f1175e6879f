#include "app/app_delegate.h"

#include "bridge/kiv_bridge.h"
#include "common/log.h"
#include "common/main_queue.h"
#include "common/paths.h"
#include "server/kiv_http_server.h"

namespace kiv {

AppDelegate::AppDelegate(platform::ShellToolkit& toolkit, KivHttpServer& server)
    : toolkit_(toolkit), bridge_(KivBridge::create()), server_(server) {}

void AppDelegate::applicationDidFinishLaunching() {
    server_.start();  // synchronous: by the load below it is listening or has given up
    setupWindow();
    tryLoad();
}

void AppDelegate::setupWindow() {
    window_ = toolkit_.createMainWindow(platform::MainWindowSpec{.title = APP_TITLE}, bridge_);
    webView_ = window_->kernelView();
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    webView_->setLoadEvents({
        .finished = [weakSelf] {
            if (auto self = weakSelf.lock()) self->kernelLoaded();
        },
        .failedBeforeCommit = {},
        .failedAfterCommit = {},
    });
    bridge_->setWebView(webView_);
    bridge_->setSourceTag("main");
    window_->present();
    runOnMain([weakSelf] {
        if (auto self = weakSelf.lock()) self->tryLoad();
    });
}

void AppDelegate::tryLoad() {
    if (!webView_) return;
    auto base = server_.baseURL();
    if (!base) {
        logLine("[KivApp] ⚠️ HTTP 服务未就绪，回退 file:// 加载");
        webView_->loadFile(paths::join(paths::resourcesDir(), "www/index.html"));
        return;
    }
    if (webView_->currentURL() != *base) webView_->loadURL(*base);
}

void AppDelegate::kernelLoaded() {
    std::string url = webView_->currentURL();
    logLine("[KivApp] 页面加载完成: " + (url.empty() ? std::string("?") : url));
    loadRetryCount_ = 0;
}

}  // namespace kiv
