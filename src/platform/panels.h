#pragma once
// The desktop's open and save panels. The toolkit layer installs the one provider at start-up;
// tests install a scripted one. Panels are modal on the window of the web view they are given.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/web_view.h"

namespace kiv::platform {

struct OpenPanelOptions {
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    // Extensions without the dot, matched without case; empty means any file.
    std::vector<std::string> fileTypes;
    // What the user is asked to choose; empty for the plain "打开".
    std::string message;
};

struct SavePanelOptions {
    std::string suggestedName;
};

// The chosen paths in selection order; empty when the user cancelled.
using OpenPanelDone = std::function<void(std::vector<std::string> paths)>;
// The destination, or none when the user cancelled.
using SavePanelDone = std::function<void(std::optional<std::string> path)>;

class Panels {
public:
    virtual ~Panels() = default;
    // Main thread. The application comes to the front first; with no parent (or one without a
    // window) the panel stands free. done runs later on the main thread, exactly once.
    virtual void runOpenPanel(const std::shared_ptr<WebView>& parent, const OpenPanelOptions& options,
                              OpenPanelDone done) = 0;
    virtual void runSavePanel(const std::shared_ptr<WebView>& parent, const SavePanelOptions& options,
                              SavePanelDone done) = 0;
    // A message the user acknowledges, modal on the window of `parent`; nothing waits for it.
    virtual void showNotice(const std::shared_ptr<WebView>& parent, const std::string& text) = 0;
};

// Empty until a provider is installed (headless runs have none).
std::shared_ptr<Panels> panels();
void setPanels(std::shared_ptr<Panels> provider);

}  // namespace kiv::platform
