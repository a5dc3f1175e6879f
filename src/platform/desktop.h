#pragma once
// Handing a folder or an address to the desktop (file browser, web browser).
#include <functional>
#include <string>
#include <string_view>

namespace kiv::platform {

// Whether a page may have an address of this scheme (any case) opened by the desktop: web and
// mail addresses only, since any other scheme would start whatever program claims it.
bool isWebOrMailScheme(std::string_view scheme);

// An absolute path is turned into a file:// URI; anything with a scheme is passed on as it is.
// A failure to launch is logged; nothing else happens.
void openWithDesktop(const std::string& pathOrUri);

// Tests observe the URIs instead of launching applications; nullptr restores the desktop.
using DesktopOpener = std::function<void(const std::string& uri)>;
void setDesktopOpener(DesktopOpener opener);

}  // namespace kiv::platform
