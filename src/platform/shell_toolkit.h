#pragma once
// The application-wide services of the toolkit the shell runs on: windows, the menu bar, the
// About panel, modal dialogs and file choosers, and the application's own end.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/script_dialog.h"
#include "platform/script_message_sink.h"
#include "platform/shell_window.h"

namespace kiv {
}

namespace kiv::platform {

struct MenuItem {
    std::string title;  // empty: a separator
    // The key pressed with Ctrl; an upper-case letter adds Shift. Empty: none.
    std::string key;
    std::function<void()> action;
};

struct Menu {
    std::string title;  // empty: the application menu
    std::vector<MenuItem> items;
};

enum class EditCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

struct AboutInfo {
    std::string name;
    std::string version;
};

class ShellToolkit {
public:
    virtual ~ShellToolkit() = default;

    // A window whose whole content is a kernel view wired to the bridge: the bridge answers the
    // "kiv" script messages. The view has no page script until it is given one.
    virtual std::unique_ptr<KernelWindow> createKernelWindow(const WindowSpec& spec,
                                                             const std::shared_ptr<platform::ScriptMessageSink>& bridge) = 0;
    virtual void setMenuBar(std::vector<Menu> menus) = 0;
    virtual void showAboutPanel(const AboutInfo& info) = 0;
    // Application windows currently visible, dialogs included.
    virtual int visibleWindowCount() const = 0;
    // Ends the application; the termination step runs before the process exits.
    virtual void terminate() = 0;
    virtual void minimizeKeyWindow() = 0;
    virtual void closeKeyWindow() = 0;
    // Acts on the focused widget of the key window: a web view or a text field.
    virtual void performEdit(EditCommand command) = 0;
    // Modal and attached to `sheetParent` when given, else modal for the whole application.
    virtual void runMessageDialog(const MessageDialogSpec& spec, ShellWindow* sheetParent,
                                  std::function<void(const MessageDialogResult&)> done) = 0;
    // A free-standing, non-modal chooser; `done` gets the chosen paths, or none when cancelled.
    virtual void runOpenPanel(const FileChooserRequest& request,
                              std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
};

}  // namespace kiv::platform
