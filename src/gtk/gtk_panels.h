#pragma once
// The open and save panels as GTK file choosers, modal on the window of the asking web view.

namespace kiv::gtk {

// Installs the GTK panels as the process's panel provider. Main thread, once GTK is up.
void installGtkPanels();

}  // namespace kiv::gtk
