#pragma once
// The one way the shell shows a GTK file chooser: the open and save panels of the bridge and
// the page's file inputs.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::gtk {

struct FileChooserSpec {
    // Modal on this window and closed with it; none: a free-standing, non-modal chooser.
    GtkWindow* parent = nullptr;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title;   // empty: GTK's own
    std::string accept;  // empty: GTK's own labels for both buttons
    bool multiple = false;
    // A filter that shows only files of these extensions (matched without case); an empty
    // list shows only folders. None: no filter.
    std::optional<std::vector<std::string>> fileTypes;
    std::string suggestedName;  // save choosers
};

// The chosen paths in selection order, or none when the chooser was cancelled or its window
// went away first.
using FileChooserDone = std::function<void(std::optional<std::vector<std::string>>)>;

// Main thread. done runs later on the main thread, once (unless the process ends first).
void runFileChooser(const FileChooserSpec& spec, FileChooserDone done);

}  // namespace kiv::gtk
