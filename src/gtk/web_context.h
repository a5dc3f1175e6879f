#pragma once
#include <webkit2/webkit2.h>

namespace kiv::gtk {

// The one web context every web view shares, so cookies and site data are shared too.
WebKitWebContext* sharedWebContext();

}  // namespace kiv::gtk
