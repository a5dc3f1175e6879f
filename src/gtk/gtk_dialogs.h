#pragma once
#include <gtk/gtk.h>

#include <functional>

#include "platform/script_dialog.h"

namespace kiv::gtk {

// A modal message dialog, transient for `parent` when given. The first button is the default
// (Return); Escape, closing the dialog or destroying its parent answers with no button.
void showMessageDialog(GtkApplication* app, const platform::MessageDialogSpec& spec, GtkWindow* parent,
                       std::function<void(const platform::MessageDialogResult&)> done);

}  // namespace kiv::gtk
