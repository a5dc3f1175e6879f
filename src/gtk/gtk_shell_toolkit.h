/*
 * Declares the GTK side of the platform's toolkit interface, so that the shell can ask for
 * windows, menus, dialogs and edits without naming a GTK type. Methods that take a done callback
 * deliver their result through it rather than as a return value. The state is just the application
 * pointer and the current menu list.
 */
#pragma once
#include <gtk/gtk.h>

#include <vector>

#include "platform/shell_toolkit.h"

namespace kiv::gtk {

// The shell's toolkit services over the running GtkApplication.
class GtkShellToolkit final : public platform::ShellToolkit {
public:
    explicit GtkShellToolkit(GtkApplication* app) : app_(app) {}

    std::unique_ptr<platform::KernelWindow> createKernelWindow(const platform::WindowSpec& spec,
                                                               const std::shared_ptr<platform::ScriptMessageSink>& bridge) override;
    void setMenuBar(std::vector<platform::Menu> menus) override;
    void showAboutPanel(const platform::AboutInfo& info) override;
    int visibleWindowCount() const override;
    void terminate() override;
    void minimizeKeyWindow() override;
    void closeKeyWindow() override;
    void performEdit(platform::EditCommand command) override;
    void runMessageDialog(const platform::MessageDialogSpec& spec, platform::ShellWindow* sheetParent,
                          std::function<void(const platform::MessageDialogResult&)> done) override;
    void runOpenPanel(const platform::FileChooserRequest& request,
                      std::function<void(std::optional<std::vector<std::string>>)> done) override;

private:
    // Borrowed: no reference is taken or released here, so the application must outlive the
    // toolkit.
    GtkApplication* app_;
    std::vector<platform::Menu> menus_;  // the actions the menu bar's items run
};

}  // namespace kiv::gtk
