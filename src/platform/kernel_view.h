#pragma once
// A web view that hosts the kernel: what the application shell needs to load it and to hear
// how the load went.
#include <functional>
#include <string>

#include "platform/web_view.h"

namespace kiv::platform {

struct LoadEvents {
    std::function<void()> finished;
    // The error's description; before or after the navigation was committed.
    std::function<void(const std::string&)> failedBeforeCommit;
    std::function<void(const std::string&)> failedAfterCommit;
};

class KernelView : public WebView {
public:
    // The current address as absolute text, "" when there is none.
    virtual std::string currentURL() const = 0;
    virtual void loadURL(const std::string& url) = 0;
    // Loads a local file; its page may load the files beside it.
    virtual void loadFile(const std::string& path) = 0;
    virtual void loadHTML(const std::string& html) = 0;
    virtual void reload() = 0;
    virtual void setLoadEvents(LoadEvents events) = 0;
};

}  // namespace kiv::platform
