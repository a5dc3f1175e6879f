#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel_view.h"
#include "platform/script_dialog.h"

namespace kiv::gtk {

// A modal message dialog, transient for `parent` when given. The first button is the default
// (Return); Escape or closing the dialog answers with no button.
void showMessageDialog(GtkApplication* app, const platform::MessageDialogSpec& spec, GtkWindow* parent,
                       std::function<void(const platform::MessageDialogResult&)> done);

// A free-standing, non-modal file chooser for a page's file input.
void showOpenPanel(const platform::FileChooserRequest& request,
                   std::function<void(std::optional<std::vector<std::string>>)> done);

}  // namespace kiv::gtk
