#pragma once
// The web views' cookie store: the WebKitCookieManager of the shared web context.

namespace kiv::gtk {

// Installs it as the process's web cookie store. Main thread, once GTK is up.
void installGtkWebCookieStore();

}  // namespace kiv::gtk
