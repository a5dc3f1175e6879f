#include "windows/mini_window.h"

#include "bridge/kiv_bridge.h"
#include "common/json.h"
#include "common/log.h"
#include "common/main_queue.h"
#include "common/url.h"
#include "windows/app_title.h"
#include "windows/page_script_gathering.h"
#include "windows/window_commands.h"

namespace kiv {
namespace {

constexpr int kCornerInset = 24;
constexpr unsigned kRetireAtMostMs = 2000;

platform::WindowSpec miniWindowSpec(platform::KernelWindow* mainWindow, bool onTop) {
    platform::WindowSpec spec;
    // Appended in place: GCC 12 takes the inlined `string + literal` here for an out-of-bounds copy.
    spec.title = APP_TITLE;
    spec.title += " · 小窗";
    spec.width = 420;
    spec.height = 640;
    spec.minWidth = 320;
    spec.minHeight = 340;
    spec.minimizable = false;
    spec.showsMenuBar = false;
    spec.keepAbove = onTop;
    if (mainWindow) spec.topLeft = miniWindowTopLeft(mainWindow->frame());
    return spec;
}

}  // namespace

std::string miniKernelAddress(const std::string& baseURL, const std::string& bookId) {
    // Only unreserved characters stay: "&", "=", "#" or "+" in an id must not split the query.
    return baseURL + "index.html?mini=1&book=" + percentEncode(bookId, CharSet("-._~"));
}

std::pair<int, int> miniWindowTopLeft(const platform::Frame& mainFrame) {
    return {mainFrame.x + mainFrame.width - kCornerInset, mainFrame.y + kCornerInset};
}

MiniWindow::MiniWindow(MiniWindowHost host) : host_(std::move(host)) {}

MiniWindow::~MiniWindow() = default;

void MiniWindow::handleCommand(const nlohmann::json& userInfo) {
    const bool on = json::getBool(userInfo, "on", false);
    const bool top = json::getBool(userInfo, "top", false);
    if (json::getString(userInfo, "src", "main") != "mini") {
        if (on)
            open(json::getString(userInfo, "book", ""), top);
        else
            close();
        return;
    }
    if (on)
        setKeepAbove(top);
    else
        close();
}

void MiniWindow::open(const std::string& bookId, bool onTop) {
    auto base = host_.baseURL();
    if (!base) {
        logLine("[KivApp] 小窗：本地服务未就绪");
        return;
    }
    std::string address = miniKernelAddress(*base, bookId);
    if (!window_) {
        create(address, bookId, onTop);
        return;
    }
    if (bookId_ == bookId || !view_) {
        window_->present();
    } else {
        // Another book: loaded where the window is, which is not brought forward.
        bookId_ = bookId;
        load(address);
    }
    window_->setKeepAbove(onTop);
}

void MiniWindow::create(const std::string& address, const std::string& bookId, bool onTop) {
    bridge_ = KivBridge::create(host_.wiring);
    bridge_->setSourceTag("mini");
    window_ = host_.toolkit.createKernelWindow(miniWindowSpec(host_.mainWindow(), onTop), bridge_);
    const bool dark = host_.chromeDark();
    window_->setTitleBarTransparent();
    window_->setAppearance(chromeAppearance(dark));
    window_->setBackgroundColor(chromeBackground(dark));

    view_ = window_->kernelView();
    loader_ = std::make_shared<KernelLoader>(
        view_,
        [this]() -> std::optional<std::string> {
            if (!host_.baseURL()) return std::nullopt;
            return address_;
        },
        [this] { return address_; }, host_.loadTimings);
    std::weak_ptr<KernelLoader> loader = loader_;
    auto withLoader = [loader](void (KernelLoader::*event)()) {
        return [loader, event] {
            if (auto l = loader.lock()) ((*l).*event)();
        };
    };
    view_->setNavigationEvents({
        .decidePolicy = host_.decidePolicy,
        .started = withLoader(&KernelLoader::loadStarted),
        .committed = withLoader(&KernelLoader::committed),
        .finished = withLoader(&KernelLoader::loaded),
        .failedBeforeCommit =
            [loader](const std::string& description) {
                if (auto l = loader.lock()) l->failedBeforeCommit(description);
            },
        .failedAfterCommit =
            [loader](const std::string& description) {
                if (auto l = loader.lock()) l->failedAfterCommit(description);
            },
        .processTerminated = {},
    });
    view_->setUIEvents(host_.uiEvents());
    bridge_->setWebView(view_);
    // The window belongs to this object, so its handler may use it.
    window_->setCloseHandler([this] { closing(); });
    bookId_ = bookId;
    window_->present();
    // Built now, not taken from the main kernel's launch: packs and models installed since then
    // are in it. The book loads once it is in place.
    scriptInstalled_ = false;
    std::weak_ptr<platform::KernelView> forView = view_;
    gatherPageScript(bridge_, [this, forView](PageScript script) {
        // Only this object and its window hold the view, so a view still there means this object
        // is too; a script for a window closed meanwhile is dropped.
        auto view = forView.lock();
        if (!view || view != view_) return;
        view->setUserScript(script.source, script.allowList);
        scriptInstalled_ = true;
        load(address_);
    });
    load(address);
    logLine("[KivApp] 小窗已打开 book=" + bookId + " 置顶=" + (onTop ? "true" : "false"));
}

void MiniWindow::load(const std::string& address) {
    address_ = address;
    if (!scriptInstalled_) return;  // loaded as soon as its page script is in place
    view_->loadURL(address);
    loader_->armWatchdog();
}

void MiniWindow::close() {
    if (window_) window_->close();
}

void MiniWindow::closing() {
    if (!window_) return;
    window_->setCloseHandler({});
    retiring_ = std::make_shared<Retiring>(Retiring{std::move(window_), std::move(bridge_)});
    std::weak_ptr<Retiring> retiring = retiring_;
    view_->evaluateJavaScriptThen(kMiniStopSpeakingScript, [retiring] {
        // Not from inside the view's own callback: the window goes on the next turn.
        runOnMain([retiring] {
            if (auto r = retiring.lock()) *r = {};
        });
    });
    retireTimer_ = Timer::once(kRetireAtMostMs, [this] { retiring_.reset(); });
    view_.reset();
    loader_.reset();
    bookId_.clear();
    address_.clear();

    if (auto* main = host_.mainWindow(); main && main->isVisible()) main->present();
    if (auto* main = host_.mainWindow()) main->kernelView()->evaluateJavaScript(kMiniClosedScript);
    logLine("[KivApp] 小窗已关闭");
    if (host_.closed) host_.closed();
}

void MiniWindow::setKeepAbove(bool above) {
    if (window_) window_->setKeepAbove(above);
}

void MiniWindow::setAppearance(bool dark) {
    if (window_) window_->setAppearance(chromeAppearance(dark));
}

}  // namespace kiv
