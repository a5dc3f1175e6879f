#pragma once
// Site data removal through the shared context's WebKitWebsiteDataManager.

namespace kiv::gtk {

// Installs it as the process's site data store. Main thread, once GTK is up.
void installGtkSiteDataStore();

}  // namespace kiv::gtk
