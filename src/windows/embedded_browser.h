#pragma once
// The embedded browser pane: an ordinary web view over the main web view, created on first use
// and then only hidden or shown, kept on the rectangle the kernel reserves for it, driven by the
// kernel's browser commands, with its own diagnostic log.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/timer.h"
#include "platform/browser_view.h"
#include "windows/browser_navigation.h"

namespace kiv {

inline constexpr const char* kSafariUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 "
    "Safari/605.1.15";
inline constexpr const char* kAskBrowserRectScript =
    "window.KivBrowser && window.KivBrowser.reportRect && window.KivBrowser.reportRect();";

// The account service, whose sign-in cookie is copied into the web views before one of its pages
// loads in the pane. Empty functions: no account service.
struct AccountCookieLink {
    std::function<std::string()> serviceBaseURL;
    // Calls `then` once the cookie is in the web views' store.
    std::function<void(std::function<void()> then)> mirrorCookie;
};

struct BrowserRectTimings {
    unsigned askDelayMs = 150;     // the kernel's layout settles before it is asked
    unsigned askIntervalMs = 350;  // at most one ask in this time
};

struct EmbeddedBrowserHost {
    // Lays a new, hidden pane over the main web view; none without a main window.
    std::function<std::shared_ptr<platform::BrowserView>()> createPane;
    // The main web view's size, for the fallback frame; none without one.
    std::function<std::optional<std::pair<int, int>>()> contentSize;
    std::function<std::shared_ptr<platform::WebView>()> mainView;
    AccountCookieLink account;
    // Runs once, right after the pane is created (downloads are wired there).
    std::function<void(platform::BrowserView& pane)> paneCreated;
    std::string logPath;
    BrowserRectTimings rectTimings;
};

class EmbeddedBrowser final : public BrowserPane, public std::enable_shared_from_this<EmbeddedBrowser> {
public:
    explicit EmbeddedBrowser(EmbeddedBrowserHost host) : host_(std::move(host)) {}

    // The pane, created (hidden) on first use; none when it cannot be created.
    std::shared_ptr<platform::BrowserView> ensure();
    const std::shared_ptr<platform::BrowserView>& pane() const { return pane_; }
    // One browser command, the user information of kivBrowser (or of kivBrowserOpen with its
    // "op" set to "show").
    void handleCommand(const nlohmann::json& command);
    void askKernelBrowserRect();

    PageState pageState() const override;
    std::string frameText() const override;
    void hide() override;
    void loadBrowserURL(const std::string& raw) override;
    void applyBrowserRect(const nlohmann::json& command) override;
    void browserLog(const std::string& message) override;

private:
    void show(const nlohmann::json& command, const std::string& url, bool blankWhenEmpty);
    void load(const std::string& url);

    EmbeddedBrowserHost host_;
    std::shared_ptr<platform::BrowserView> pane_;
    std::optional<int64_t> rectAskedAtUs_;
    Timer askTimer_;
};

// The text trimmed of white space and line breaks, with "https://" in front when it has no "://"
// and does not begin with "about:"; "" when nothing is left.
std::string browserAddressText(const std::string& raw);
// Whether such a text reads as an address the pane may load.
bool isBrowserAddress(const std::string& text);

}  // namespace kiv
