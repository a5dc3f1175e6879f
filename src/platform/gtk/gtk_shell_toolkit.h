#pragma once
#include <gtk/gtk.h>

#include "platform/shell_toolkit.h"

namespace kiv::gtk {

// Builds the shell's windows as GTK application windows of the running GtkApplication.
class GtkShellToolkit final : public platform::ShellToolkit {
public:
    explicit GtkShellToolkit(GtkApplication* app) : app_(app) {}
    std::unique_ptr<platform::MainWindow> createMainWindow(const platform::MainWindowSpec& spec,
                                                           const std::shared_ptr<KivBridge>& bridge) override;

private:
    GtkApplication* app_;
};

}  // namespace kiv::gtk
