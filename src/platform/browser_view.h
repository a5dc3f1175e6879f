#pragma once
// The embedded browser pane: an ordinary web view laid over a kernel view, without a script
// bridge, placed by frames in the kernel view's coordinates (origin at its top-left corner).
#include <optional>
#include <string>

#include "platform/kernel_view.h"
#include "platform/shell_window.h"

namespace kiv::platform {

class BrowserView : public WebView {
public:
    // The current address and title; none while the pane has no page.
    virtual std::optional<std::string> url() const = 0;
    virtual std::optional<std::string> title() const = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;

    virtual void loadURL(const std::string& url) = 0;
    // An empty document without a base address.
    virtual void loadBlank() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void reload() = 0;
    virtual void stopLoading() = 0;

    virtual Frame frame() const = 0;
    virtual void setFrame(const Frame& frame) = 0;
    virtual bool isHidden() const = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual void setNavigationEvents(NavigationEvents events) = 0;
};

}  // namespace kiv::platform
