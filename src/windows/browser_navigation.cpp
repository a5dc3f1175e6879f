/*
 * Turns the pane's navigation callbacks into policy decisions, log lines and scripts run in the
 * main web view. The callbacks share one PaneContext, which locks its weak pointers afresh on each
 * call. decide settles whether a navigation goes on, handing app links to routeAppScheme and
 * targetless ones back to the pane. The other callbacks report the phase "start", "done" or "fail"
 * through notifyBrowserNav, which reads the pane's state at that moment.
 */
#include "windows/browser_navigation.h"

#include <glib.h>

#include "bridge/kiv_bridge.h"
#include "common/glib_ptr.h"
#include "common/log.h"
#include "windows/url_parts.h"

namespace kiv {
namespace {

using platform::NavigationAction;
using platform::PolicyDecision;

constexpr const char* kArchiveScript =
    "window.KivApp && window.KivApp.showArchive && window.KivApp.showArchive();";

// An unreadable URL or one without a host gives "", which matches no action and ends in the log.
std::string appLinkAction(const std::string& url) {
    auto parts = parseUrl(url);
    if (!parts || parts->host.empty()) return "";
    GCharPtr lower(g_ascii_strdown(parts->host.c_str(), -1));
    return lower.get();
}

// Strong pointers here would let callbacks stored in the pane's web view keep the objects that own
// it alive.
struct PaneContext {
    std::weak_ptr<BrowserPane> pane;
    std::weak_ptr<platform::WebView> mainView;

    // Needs both ends: the state comes from the pane, and the script runs in the main view.
    void notifyBrowserNav(const std::string& phase, const std::string& err) const {
        auto p = pane.lock();
        auto view = mainView.lock();
        if (!p || !view) return;
        view->evaluateJavaScript(browserNavScript(p->pageState(), phase, err));
    }

    // App links are tested first, so they work without a target frame and even when the pane is
    // gone. They are cancelled after being performed, since the web view has no page to load for
    // them.
    PolicyDecision decide(const NavigationAction& action) const {
        auto p = pane.lock();
        if (action.url) {
            auto parts = parseUrl(*action.url);
            if (parts && parts->scheme == "kivapp") {
                // Either pointer may be null. Both are good for this call only, because the locked
                // main view is released when the statement ends.
                routeAppScheme(*action.url, p.get(), mainView.lock().get());
                return PolicyDecision::Cancel;
            }
        }
        if (!p) return PolicyDecision::Cancel;
        p->browserLog(std::string("导航决策 [") + navigationTypeName(action.type) + "] " + action.url.value_or("?") +
                      " targetFrame=" + (action.hasTargetFrame ? "ok" : "nil"));
        // Cancelled even without a URL, so a navigation lacking a target frame never goes on by
        // itself.
        if (!action.hasTargetFrame) {
            // A new window or tab opens in the pane itself.
            if (action.url) p->loadBrowserURL(*action.url);
            return PolicyDecision::Cancel;
        }
        return PolicyDecision::Allow;
    }
};

}  // namespace

const char* navigationTypeName(platform::NavigationType type) {
    // There is no default label, so a compiler can warn when a new type is left out; Other leaves
    // the switch for the shared name below.
    switch (type) {
        case platform::NavigationType::LinkActivated: return "点击链接";
        case platform::NavigationType::FormSubmitted: return "表单提交";
        case platform::NavigationType::BackForward: return "前进后退";
        case platform::NavigationType::Reload: return "重载";
        case platform::NavigationType::FormResubmitted: return "表单重发";
        case platform::NavigationType::Other: break;
    }
    return "其他/脚本";
}

// A missing address or title is sent as an empty string, so the kernel gets six arguments each
// time, in this order: address, title, back, forward, phase, error.
std::string browserNavScript(const BrowserPane::PageState& state, const std::string& phase, const std::string& err) {
    return "window.KivNative && window.KivNative.onBrowserNav && window.KivNative.onBrowserNav(" +
           jsString(state.url.value_or("")) + ", " + jsString(state.title.value_or("")) + ", " +
           (state.canGoBack ? "true" : "false") + ", " + (state.canGoForward ? "true" : "false") + ", " +
           jsString(phase) + ", " + jsString(err) + ");";
}

void routeAppScheme(const std::string& url, BrowserPane* pane, platform::WebView* mainView) {
    if (appLinkAction(url) == "archive") {
        // The pane lies over the main view and would cover the archive, so it is hidden first.
        if (pane) pane->hide();
        if (mainView) mainView->evaluateJavaScript(kArchiveScript);
        return;
    }
    logLine("[KivApp] 未登记的 kivapp:// 动作：" + url);
}

platform::NavigationEvents browserPaneNavigationEvents(std::weak_ptr<BrowserPane> pane,
                                                       std::weak_ptr<platform::WebView> mainView) {
    auto ctx = std::make_shared<const PaneContext>(PaneContext{std::move(pane), std::move(mainView)});
    platform::NavigationEvents events;
    events.decidePolicy = [ctx](const NavigationAction& action) { return ctx->decide(action); };
    events.started = [ctx] {
        auto p = ctx->pane.lock();
        if (!p) return;
        // The empty object carries no rectangle, so the pane keeps a usable frame or takes the
        // fallback, and the kernel is asked for the real one. This comes before the log line,
        // which then shows the resulting frame.
        p->applyBrowserRect(nlohmann::json::object());
        p->browserLog("didStart " + p->pageState().url.value_or("?") + " frame=" + p->frameText());
        ctx->notifyBrowserNav("start", "");
    };
    events.finished = [ctx] {
        auto p = ctx->pane.lock();
        if (!p) return;
        auto state = p->pageState();
        p->browserLog("didFinish " + state.url.value_or("?") + " title=" + state.title.value_or(""));
        ctx->notifyBrowserNav("done", "");
    };
    events.failedBeforeCommit = [ctx](const std::string& description) {
        auto p = ctx->pane.lock();
        if (!p) return;
        p->browserLog("加载失败 " + description + " url=" + p->pageState().url.value_or("?"));
        logLine("[KivApp] 内置浏览器加载失败: " + description);
        ctx->notifyBrowserNav("fail", description);
    };
    // Needs no check of its own, as notifyBrowserNav does nothing without the pane.
    events.failedAfterCommit = [ctx](const std::string& description) { ctx->notifyBrowserNav("fail", description); };
    // A lost page process is reported in the same phase as a failed load, told apart by its fixed
    // text.
    events.processTerminated = [ctx] {
        auto p = ctx->pane.lock();
        if (!p) return;
        p->browserLog("内容进程被终止（崩溃）");
        ctx->notifyBrowserNav("fail", "网页进程意外退出");
    };
    return events;
}

}  // namespace kiv
