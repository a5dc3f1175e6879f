/*
 * Runs the kernel's browser commands on one web view, which ensure() creates when first needed and
 * then keeps. Commands that show or load a page may create it; the others act only on an existing
 * one. Addresses pass through loadBrowserURL, which completes and checks them, and waits for the
 * sign-in cookie when the host is the account service's. Placement uses the command's rectangle,
 * or else asks the kernel for one after a short delay. The object must be owned by a shared_ptr,
 * since its callbacks hold it weakly.
 */
#include "windows/embedded_browser.h"

#include <glib.h>

#include "common/json.h"
#include "common/log.h"
#include "common/main_queue.h"
#include "common/trim.h"
#include "common/url.h"
#include "windows/browser_log.h"
#include "windows/browser_rect.h"

namespace kiv {
namespace {

std::string lowerHost(const std::string& url) {
    auto parts = splitUrl(url);
    if (!parts || parts->host.empty()) return "";
    std::string host = parts->host;
    for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return host;
}

bool hasSpaceOrControl(const std::string& text) {
    // Unsigned, because bytes of non-ASCII characters could otherwise be negative and count as
    // control characters.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace

std::string browserAddressText(const std::string& raw) {
    std::string text = trimWhitespace(raw);
    // Empty text gets no prefix, so loadBrowserURL can still recognise it and stop.
    if (!text.empty() && text.find("://") == std::string::npos && !text.starts_with("about:")) text = "https://" + text;
    return text;
}

bool isBrowserAddress(const std::string& text) {
    // No white space or control characters inside; the scheme and the authority read as such.
    auto parts = splitUrl(text);
    return parts && !parts->scheme.empty() && !hasSpaceOrControl(text);
}

std::shared_ptr<platform::BrowserView> EmbeddedBrowser::ensure() {
    if (pane_) return pane_;
    // After a failure the pane stays null, and the next call tries again.
    pane_ = host_.createPane ? host_.createPane() : nullptr;
    if (!pane_) return nullptr;
    browserLog("UA 已设置为 Safari 风格");
    browserLog("创建内嵌 WKWebView");
    // Set before the pane is handed out, so its first load is already covered by the policy and
    // the reports.
    pane_->setNavigationEvents(browserPaneNavigationEvents(weak_from_this(), host_.mainView()));
    if (host_.paneCreated) host_.paneCreated(*pane_);
    return pane_;
}

void EmbeddedBrowser::handleCommand(const nlohmann::json& command) {
    const std::string op = json::getString(command, "op", "show");
    const std::string url = json::getString(command, "url", "");
    if (op == "hide" || op == "close") {
        // Closing also just hides: the page and its history remain for the next show.
        if (pane_) pane_->setHidden(true);
    } else if (op == "frame") {
        if (pane_) applyBrowserRect(command);
    } else if (op == "load") {
        // Differs from showing only when the address is empty: a new pane is then not given a
        // blank page.
        show(command, url, false);
    } else if (op == "home") {
        // Neither places nor unhides the pane, so one created by this command stays hidden.
        if (!url.empty()) loadBrowserURL(url);
    } else if (op == "back") {
        if (pane_) pane_->goBack();
    } else if (op == "forward") {
        if (pane_) pane_->goForward();
    } else if (op == "reload") {
        if (pane_) pane_->reload();
    } else if (op == "stop") {
        if (pane_) pane_->stopLoading();
    } else {
        show(command, url, true);
    }
}

void EmbeddedBrowser::show(const nlohmann::json& command, const std::string& url, bool blankWhenEmpty) {
    if (!ensure()) return;
    // Placed before it is unhidden, so it doesn't appear at its old position first.
    applyBrowserRect(command);
    pane_->setHidden(false);
    // Without an address, a pane that already has a page keeps it; the blank page is for one that
    // has none.
    if (!url.empty())
        loadBrowserURL(url);
    else if (blankWhenEmpty && !pane_->url())
        pane_->loadBlank();
}

void EmbeddedBrowser::loadBrowserURL(const std::string& raw) {
    const std::string text = browserAddressText(raw);
    if (text.empty()) return;
    if (!isBrowserAddress(text)) {
        browserLog("URL 非法: " + text);
        return;
    }
    browserLog("开始加载 " + text + " frame=" + frameText());
    const auto& account = host_.account;
    if (account.serviceBaseURL && account.mirrorCookie &&
        lowerHost(text) == lowerHost(account.serviceBaseURL())) {
        // The service's page loads signed in: its cookie reaches the web views' store first.
        std::weak_ptr<EmbeddedBrowser> weak = weak_from_this();
        // The callback may come late or on another thread, so the object is looked up again on the
        // main thread. It calls load directly, because loadBrowserURL would start the cookie copy
        // over again.
        account.mirrorCookie([weak, url = text] {
            runOnMain([weak, url] {
                if (auto self = weak.lock()) self->load(url);
            });
        });
        return;
    }
    load(text);
}

void EmbeddedBrowser::load(const std::string& url) {
    if (ensure()) pane_->loadURL(url);
}

void EmbeddedBrowser::applyBrowserRect(const nlohmann::json& command) {
    if (!pane_) return;
    if (auto frame = paneFrameForRect(command)) {
        pane_->setFrame(*frame);
        return;
    }
    auto current = pane_->frame();
    // A pane that already has a usable size stays where it is, so a navigation's empty command
    // doesn't move it. The fallback is for one under 8 points either way.
    if (current.width < 8 || current.height < 8)
        pane_->setFrame(fallbackPaneFrame(host_.contentSize ? host_.contentSize() : std::nullopt));
    askKernelBrowserRect();
}

void EmbeddedBrowser::askKernelBrowserRect() {
    const int64_t now = g_get_monotonic_time();
    // An ask within the interval is dropped, not postponed: after one at 0 ms, one at 200 ms is
    // ignored and one at 350 ms goes through. The clock counts microseconds, hence the factor
    // 1000.
    if (rectAskedAtUs_ && now - *rectAskedAtUs_ < static_cast<int64_t>(host_.rectTimings.askIntervalMs) * 1000) return;
    rectAskedAtUs_ = now;
    // The timer belongs to this object and stops with it.
    askTimer_ = Timer::once(host_.rectTimings.askDelayMs, [this] {
        // Checked when the timer fires, as the pane may have been hidden during the delay.
        if (!pane_ || pane_->isHidden()) return;
        if (auto view = host_.mainView()) view->evaluateJavaScript(kAskBrowserRectScript);
    });
}

BrowserPane::PageState EmbeddedBrowser::pageState() const {
    // Without a pane the state has no address or title and no way back or forward.
    if (!pane_) return {};
    return {pane_->url(), pane_->title(), pane_->canGoBack(), pane_->canGoForward()};
}

// The kiv:: prefix is needed: inside the class the plain name finds this method, not the free
// function.
std::string EmbeddedBrowser::frameText() const { return kiv::frameText(pane_ ? pane_->frame() : platform::Frame{}); }

void EmbeddedBrowser::hide() {
    if (pane_) pane_->setHidden(true);
}

void EmbeddedBrowser::browserLog(const std::string& message) { appendBrowserLog(host_.logPath, message); }

}  // namespace kiv
