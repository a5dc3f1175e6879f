/*
 * Turns a path or address into a URI and hands it to the opener set by setDesktopOpener, or to the
 * desktop's default application when none is set. The mutex guards the stored opener, which may be
 * replaced from another thread.
 */
#include "platform/desktop.h"

#include <gio/gio.h>

#include <mutex>

#include "common/glib_ptr.h"
#include "common/log.h"

namespace kiv::platform {
namespace {

std::mutex openerMutex;
DesktopOpener customOpener;

void launchDefault(const std::string& uri) {
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
        GErrorPtr error(raw);
        logLine("[KivApp] cannot open " + uri + ": " + (error ? error->message : "unknown error"));
    }
}

std::string toUri(const std::string& pathOrUri) {
    if (g_uri_peek_scheme(pathOrUri.c_str())) return pathOrUri;
    GCharPtr uri(g_filename_to_uri(pathOrUri.c_str(), nullptr, nullptr));
    return uri ? uri.get() : "";
}

}  // namespace

bool isWebOrMailScheme(std::string_view scheme) {
    for (std::string_view allowed : {"http", "https", "mailto"}) {
        // Sizes are compared first because the comparison covers only the allowed word's length:
        // without it "httpx" would pass as "http".
        if (scheme.size() == allowed.size() &&
            g_ascii_strncasecmp(scheme.data(), allowed.data(), allowed.size()) == 0)
            return true;
    }
    return false;
}

void openWithDesktop(const std::string& pathOrUri) {
    std::string uri = toUri(pathOrUri);
    if (uri.empty()) return;  // a relative path has no file:// form
    DesktopOpener opener;
    {
        // The opener is copied out and called after the lock is released, so it may itself call
        // setDesktopOpener without deadlocking.
        std::lock_guard lock(openerMutex);
        opener = customOpener;
    }
    if (opener)
        opener(uri);
    else
        launchDefault(uri);
}

void setDesktopOpener(DesktopOpener opener) {
    std::lock_guard lock(openerMutex);
    customOpener = std::move(opener);
}

}  // namespace kiv::platform
