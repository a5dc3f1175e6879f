#pragma once
// The embedded browser pane: an ordinary web view laid over a kernel view, without a script
// bridge, placed by frames in the kernel view's coordinates (origin at its top-left corner).
#include <functional>
#include <optional>
#include <string>

#include "platform/kernel_view.h"
#include "platform/shell_window.h"

namespace kiv::platform {

// One download started in the pane: the platform asks once where to save it, then reports once
// how it ended. Everything is called on the main thread.
struct DownloadHandlers {
    // The file name the site suggested and the response's MIME type ("" when none). `answer`
    // takes the file to save into (an absolute path; a file that is there already is replaced)
    // or none to cancel; it may be called later, on the main thread.
    std::function<void(const std::string& suggestedName, const std::string& mime,
                       std::function<void(std::optional<std::string> file)> answer)>
        destination;
    std::function<void()> finished;
    // Failed or cancelled: the platform discards what it had saved.
    std::function<void()> failed;
};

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
    // Gives every download the pane starts its own handlers; until it is set, downloads are
    // cancelled.
    virtual void setDownloadStarted(std::function<DownloadHandlers()> started) = 0;
};

}  // namespace kiv::platform
