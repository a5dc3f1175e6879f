#pragma once
// A web view that hosts a kernel: loading it, deciding where it may navigate, hearing how its
// loads went, and answering its script dialogs and file inputs.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/script_dialog.h"
#include "platform/web_view.h"

namespace kiv::platform {

enum class NavigationType { LinkActivated, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct NavigationAction {
    std::optional<std::string> url;  // absolute text; none when the request carries no URL
    NavigationType type = NavigationType::Other;
    bool hasTargetFrame = true;  // false when the page asked for a new window or tab
};

enum class PolicyDecision { Allow, Cancel };

// Every callback runs on the main thread. Loads the view makes for showSubstituteHTML are not
// reported: they are the shell's own, not the page's.
struct NavigationEvents {
    // Asked once for every navigation of the top frame or a sub-frame, answered at once.
    std::function<PolicyDecision(const NavigationAction&)> decidePolicy;
    std::function<void()> started;
    // The server answered: the page that follows is the load's.
    std::function<void()> committed;
    std::function<void()> finished;
    // The error's description; before or after the navigation was committed.
    std::function<void(const std::string&)> failedBeforeCommit;
    std::function<void(const std::string&)> failedAfterCommit;
    std::function<void()> processTerminated;
};

// The page's file input. WebKitGTK does not tell whether the input asks for folders, so the
// chooser always picks files.
struct FileChooserRequest {
    bool allowsMultiple = false;
};

// Each reply is called exactly once, after the user answered. None for a file chooser: cancelled.
using ScriptDialogReply = std::function<void(const ScriptDialogAnswer&)>;
using FileChooserReply = std::function<void(std::optional<std::vector<std::string>> paths)>;

struct UIEvents {
    std::function<void(const ScriptDialogRequest&, ScriptDialogReply)> scriptDialog;
    std::function<void(const FileChooserRequest&, FileChooserReply)> fileChooser;
};

class KernelView : public WebView {
public:
    // The current address as absolute text, "" when there is none.
    virtual std::string currentURL() const = 0;
    virtual void loadURL(const std::string& url) = 0;
    // Loads a local file; its page may load the files beside it.
    virtual void loadFile(const std::string& path) = 0;
    // Shows html in place of the page at url: the document has that address, so its own
    // location.reload() loads url again.
    virtual void showSubstituteHTML(const std::string& html, const std::string& url) = 0;
    virtual void reload() = 0;
    // Whether a load is under way; stopping it ends it cancelled, which is not reported as failed.
    virtual bool isLoading() const = 0;
    virtual void stopLoading() = 0;
    // The page script injected at document start into the frames of the loads that follow whose
    // address matches one of allowList's URL patterns (WebKit's, e.g. "http://127.0.0.1/*").
    virtual void setUserScript(const std::string& source, const std::vector<std::string>& allowList) = 0;
    virtual void setNavigationEvents(NavigationEvents events) = 0;
    virtual void setUIEvents(UIEvents events) = 0;
};

}  // namespace kiv::platform
