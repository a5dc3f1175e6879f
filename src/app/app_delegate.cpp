/*
 * Ties the application together: the main window and its page, the mini window, the embedded
 * browser, the menu bar and the observers that carry commands to them. The constructor makes the
 * mini window's and browser's objects before a main window exists, so their callbacks look the
 * window up when called. At launch the server starts first, then the window is set up and the page
 * loaded. Callbacks handed to the toolkit, the views and the notification center hold weak
 * references and check them before use.
 */
#include "app/app_delegate.h"

#include "account/kiv_account.h"
#include "app/app_menu.h"
#include "app/bridge_wiring.h"
#include "app/navigation_policy.h"
#include "app/script_dialogs.h"
#include "bridge/kiv_bridge.h"
#include "common/log.h"
#include "common/main_queue.h"
#include "common/notification_center.h"
#include "common/paths.h"
#include "common/work_pool.h"
#include "files/browser_window_helper.h"
#include "llm/kiv_llm.h"
#include "packs/pack_install.h"
#include "platform/desktop.h"
#include "server/kiv_http_server.h"
#include "storage/kiv_storage.h"
#include "windows/browser_downloads.h"
#include "windows/browser_log.h"
#include "windows/embedded_browser.h"
#include "windows/mini_window.h"
#include "windows/window_commands.h"

namespace kiv {

// The kernel is given a function for the server's address, not the address, because the server is
// started later, in applicationDidFinishLaunching.
AppDelegate::AppDelegate(platform::ShellToolkit& toolkit, const ShellServices& services, const BridgeWiring& wiring,
                         AppDelegateOptions options)
    : toolkit_(toolkit),
      wiring_(wiring),
      bridge_(KivBridge::create(wiring)),
      services_(services),
      kernel_(std::make_shared<MainKernel>(bridge_, [&server = services.server] { return server.baseURL(); },
                                           options.loadTimings)) {
    // Both calls run inside the constructor, where weak_from_this() is still empty, so the
    // callbacks they build capture `this` instead.
    makeMiniWindow(options.loadTimings);
    makeEmbeddedBrowser(std::move(options.browserLogPath), options.browserRectTimings);
}

AppDelegate::~AppDelegate() = default;

// The pane lives as long as the delegate, so what it is given may use the delegate.
void AppDelegate::makeEmbeddedBrowser(std::string logPath, BrowserRectTimings rectTimings) {
    browser_ = std::make_shared<EmbeddedBrowser>(EmbeddedBrowserHost{
        .createPane = [this]() -> std::shared_ptr<platform::BrowserView> {
            // Null until setupWindow has made the main window, which the pane is added to.
            return window_ ? window_->addBrowserPane(kSafariUserAgent) : nullptr;
        },
        .contentSize = [this]() -> std::optional<std::pair<int, int>> {
            if (!window_) return std::nullopt;
            return window_->contentSize();
        },
        .mainView = [this]() -> std::shared_ptr<platform::WebView> { return kernel_->view(); },
        .account = {.serviceBaseURL = [&account = services_.account] { return account.baseURL(); },
                    .mirrorCookie =
                        [&account = services_.account](std::function<void()> then) {
                            account.mirrorCookieToWebView(std::move(then));
                        }},
        .paneCreated = [this](platform::BrowserView& pane) { wireBrowserDownloads(pane); },
        .logPath = std::move(logPath),
        .rectTimings = rectTimings,
    });
}

// Called when a pane is created, not from the constructor, so weak_from_this() works here. A
// download may finish after the delegate is gone; its script is then dropped.
void AppDelegate::wireBrowserDownloads(platform::BrowserView& pane) {
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    browserDD_ = std::make_shared<BrowserDownloadDelegate>(
        [] { return BrowserWindowHelper::downloadDir(); },
        [weakSelf](FinishedDownload download) {
            deliverDownload(std::move(download), [weakSelf](std::string script) {
                if (auto self = weakSelf.lock()) self->kernel_->raiseEvent(std::move(script));
            });
        });
    // The delegate owns the download object and the pane only watches it. A later pane replaces
    // browserDD_, and a handler whose object has gone answers with empty handlers.
    pane.setDownloadStarted([dd = std::weak_ptr(browserDD_)] {
        auto delegate = dd.lock();
        return delegate ? delegate->start() : platform::DownloadHandlers{};
    });
}

// The mini window lives as long as the delegate, so what it is given may use the delegate.
void AppDelegate::makeMiniWindow(KernelLoader::Timings loadTimings) {
    mini_ = std::make_unique<MiniWindow>(MiniWindowHost{
        .toolkit = toolkit_,
        .wiring = wiring_,
        .baseURL = [this] { return services_.server.baseURL(); },
        .decidePolicy = [this](const platform::NavigationAction& action) { return decideKernelPolicy(action); },
        .uiEvents = [this] { return kernelUIEvents(); },
        .mainWindow = [this] { return window_.get(); },
        .chromeDark = [this] { return chromeDark_; },
        .closed = [this] { windowClosed(); },
        .loadTimings = loadTimings,
    });
}

void AppDelegate::applicationDidFinishLaunching() {
    services_.server.start();  // synchronous: by the load below it is listening or has given up
    // Gathered while the window is made, so that the first load need not wait for it; after the
    // server's start, since it names the frames it serves by the server's port.
    kernel_->preparePageScript();
    KivStorage::autopurgeImports();
    runBlocking([] { KivAssets::sweepTemp(); }, Priority::Utility);
    setupWindow();
    installMenuBar();
    // setupWindow has also put a tryLoad on the main queue, so a launch asks the kernel to load
    // twice: here directly and once through the queue.
    tryLoad();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    // The existing window is shown again rather than rebuilt, so its page, handlers and observers
    // stay in place.
    if (!hasVisibleWindows && window_) window_->present();
    return true;
}

void AppDelegate::applicationWillTerminate() {
    logLine("[KivApp] 应用退出（窗口数: " + std::to_string(toolkit_.visibleWindowCount()) + "）");
    services_.llm.shutDown();
}

// The order matters: the page script and the kernel are attached, and the handlers, bridge and
// observers set, before the window is presented and the load queued. An event or command arriving
// earlier would find nobody listening.
void AppDelegate::setupWindow() {
    window_ = toolkit_.createKernelWindow(platform::WindowSpec{.title = APP_TITLE}, bridge_);
    auto view = window_->kernelView();
    kernel_->preparePageScript();
    kernel_->attach(view);
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    std::weak_ptr<MainKernel> weakKernel = kernel_;
    // Makes a callback from a MainKernel method, whatever its parameters, that does nothing once
    // the kernel is gone. The arguments are passed on as lvalues, so they are not moved from.
    auto withKernel = [weakKernel](auto method) {
        return [weakKernel, method](auto&&... args) {
            if (auto kernel = weakKernel.lock()) ((*kernel).*method)(args...);
        };
    };
    view->setNavigationEvents({
        .decidePolicy =
            [weakSelf](const platform::NavigationAction& action) {
                auto self = weakSelf.lock();
                // With the delegate gone nobody can judge the navigation, so it is cancelled.
                return self ? self->decideKernelPolicy(action) : platform::PolicyDecision::Cancel;
            },
        .started = withKernel(&MainKernel::loadStarted),
        .committed = withKernel(&MainKernel::committed),
        .finished = withKernel(&MainKernel::loaded),
        .failedBeforeCommit = withKernel(&MainKernel::failedBeforeCommit),
        .failedAfterCommit = withKernel(&MainKernel::failedAfterCommit),
        .processTerminated = {},
    });
    view->setUIEvents(kernelUIEvents());
    window_->setCloseHandler([weakSelf] {
        if (auto self = weakSelf.lock()) self->windowClosed();
    });
    window_->setResizeHandler([weakSelf] {
        if (auto self = weakSelf.lock()) self->browser_->askKernelBrowserRect();
    });
    bridge_->setWebView(view);
    bridge_->setSourceTag("main");
    registerObservers();
    window_->present();
    runOnMain([weakSelf] {
        if (auto self = weakSelf.lock()) self->tryLoad();
    });
}

// To be called once per delegate: nothing here removes the observers, so a second call would have
// each command handled twice.
void AppDelegate::registerObservers() {
    auto& center = NotificationCenter::shared();
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    // For handlers that need only the payload. It is passed on as posted, whatever its JSON type,
    // so reading it is left to the handler.
    auto observe = [&center, weakSelf](const char* name, void (AppDelegate::*handler)(const nlohmann::json&)) {
        center.addObserver(name, NotificationCenter::Delivery::MainQueue, [weakSelf, handler](const Notification& note) {
            if (auto self = weakSelf.lock()) ((*self).*handler)(note.userInfo);
        });
    };
    center.addObserver(kivMiniWindow, NotificationCenter::Delivery::MainQueue, [weakSelf](const Notification& note) {
        if (auto self = weakSelf.lock()) self->mini_->handleCommand(note.userInfo);
    });
    center.addObserver(kivBrowser, NotificationCenter::Delivery::MainQueue, [weakSelf](const Notification& note) {
        if (auto self = weakSelf.lock())
            self->browser_->handleCommand(note.userInfo.is_object() ? note.userInfo : nlohmann::json::object());
    });
    center.addObserver(kivBrowserOpen, NotificationCenter::Delivery::MainQueue, [weakSelf](const Notification& note) {
        auto self = weakSelf.lock();
        if (!self) return;
        // A copy, since the notification is const, and an object in any case, since setting a key
        // on a JSON string or array throws. {"url": "x"} becomes {"url": "x", "op": "show"}; an
        // "op" already present is overwritten.
        nlohmann::json command = note.userInfo.is_object() ? note.userInfo : nlohmann::json::object();
        command["op"] = "show";
        self->browser_->handleCommand(command);
    });
    observe(kivAlwaysTop, &AppDelegate::setAlwaysOnTop);
    observe(kivChrome, &AppDelegate::applyChrome);
}

void AppDelegate::installMenuBar() {
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    toolkit_.setMenuBar(appMenuBar(toolkit_, [weakSelf] {
        if (auto self = weakSelf.lock()) self->reloadPage();
    }));
}

// Whichever window closed, main or mini: the application ends with the last one shown.
void AppDelegate::windowClosed() {
    // Relies on the closing window no longer counting as visible when its handler runs; were it
    // still counted, the total would be 1 and the application would stay open.
    if (toolkit_.visibleWindowCount() == 0 && applicationShouldTerminateAfterLastWindowClosed()) toolkit_.terminate();
}

// Serves the main and the mini page alike. decideKernelNavigation only describes the verdict;
// logging it and opening something on the desktop happen here, apart from the decision returned to
// the view.
platform::PolicyDecision AppDelegate::decideKernelPolicy(const platform::NavigationAction& action) const {
    auto verdict = decideKernelNavigation(action, paths::join(paths::resourcesDir(), "www"));
    if (!verdict.logLine.empty()) logLine(verdict.logLine);
    if (verdict.openOnDesktop) platform::openWithDesktop(*verdict.openOnDesktop);
    return verdict.decision;
}

// Used for both kernels' views. Each request gets an answer even when the delegate has gone, as an
// unanswered dialog or file chooser would leave the page waiting.
platform::UIEvents AppDelegate::kernelUIEvents() {
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    platform::UIEvents events;
    events.scriptDialog = [weakSelf](const platform::ScriptDialogRequest& request, platform::ScriptDialogReply reply) {
        auto self = weakSelf.lock();
        if (!self) {
            reply({});
            return;
        }
        // Dialogs of either kernel are sheets on the main window.
        self->toolkit_.runMessageDialog(scriptDialogSpec(request), self->window_.get(),
                                        [kind = request.kind, reply = std::move(reply)](const auto& result) {
                                            // The kind is kept from the request because the same
                                            // button result is read differently for different
                                            // kinds of dialog.
                                            reply(scriptDialogAnswer(kind, result));
                                        });
    };
    events.fileChooser = [weakSelf](const platform::FileChooserRequest& request, platform::FileChooserReply reply) {
        auto self = weakSelf.lock();
        if (!self) {
            reply(std::nullopt);
            return;
        }
        self->toolkit_.runOpenPanel(request, std::move(reply));
    };
    return events;
}

// Any source other than "mini" means the main window; while there is none, such a command is
// dropped.
void AppDelegate::setAlwaysOnTop(const nlohmann::json& userInfo) {
    auto command = readAlwaysOnTopCommand(userInfo);
    if (command.src == "mini")
        mini_->setKeepAbove(command.on);
    else if (window_)
        window_->setKeepAbove(command.on);
}

void AppDelegate::applyChrome(const nlohmann::json& userInfo) {
    auto command = readChromeCommand(userInfo);
    // Recorded before the branch and whichever window sent it, so there is one shared value. The
    // mini window reads it through its chromeDark callback, even if no main window exists yet.
    chromeDark_ = command.dark;
    if (command.src == "mini") {
        mini_->setAppearance(command.dark);
        return;
    }
    if (!window_) return;
    window_->setTitleBarTransparent();
    window_->setAppearance(chromeAppearance(command.dark));
    window_->setBackgroundColor(chromeBackground(command.dark));
}

void AppDelegate::tryLoad() { kernel_->tryLoad(); }

void AppDelegate::reloadPage() { kernel_->reload(); }

}  // namespace kiv
