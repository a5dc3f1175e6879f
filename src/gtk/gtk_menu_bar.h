#pragma once
#include <gtk/gtk.h>

#include <vector>

#include "platform/shell_toolkit.h"

namespace kiv::gtk {

// Installs the menus as the application menu and the menu bar, with their items as application
// actions and their keys as Ctrl accelerators. `menus` must outlive the application's actions.
void installMenuBar(GtkApplication* app, const std::vector<platform::Menu>& menus);

}  // namespace kiv::gtk
