#pragma once
// Navigation of the embedded browser pane: its policy (app links, new-window links kept in the
// pane), its progress reported to the kernel as onBrowserNav events, and its log lines.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/kernel_view.h"

namespace kiv {

// What navigation handling needs from the browser pane; the pane itself implements it.
class BrowserPane {
public:
    struct PageState {
        std::optional<std::string> url;
        std::optional<std::string> title;
        bool canGoBack = false;
        bool canGoForward = false;
    };

    virtual ~BrowserPane() = default;
    virtual PageState pageState() const = 0;
    // The pane's frame as "(x, y, width, height)" in points.
    virtual std::string frameText() const = 0;
    virtual void hide() = 0;
    virtual void loadBrowserURL(const std::string& raw) = 0;
    virtual void applyBrowserRect(const nlohmann::json& command) = 0;
    virtual void browserLog(const std::string& message) = 0;
};

// The name a navigation type has in the browser log.
const char* navigationTypeName(platform::NavigationType type);

// The page event telling the kernel where the pane is.
std::string browserNavScript(const BrowserPane::PageState& state, const std::string& phase, const std::string& err);

// The pane's navigation callbacks. Events reach the kernel through mainView; both are held
// weakly, and nothing happens for one that is gone.
platform::NavigationEvents browserPaneNavigationEvents(std::weak_ptr<BrowserPane> pane,
                                                       std::weak_ptr<platform::WebView> mainView);

// Performs a "kivapp://" link: its host, in lower case, names the action.
void routeAppScheme(const std::string& url, BrowserPane* pane, platform::WebView* mainView);

}  // namespace kiv
