#include "packs/http_address.h"

#include <glib.h>

namespace kiv::KivAssets {

bool isHttpAddress(const std::string& text) {
    if (!text.starts_with("http://") && !text.starts_with("https://")) return false;
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    const char* host = g_uri_get_host(parsed);
    bool hasHost = host && *host;
    g_uri_unref(parsed);
    return hasHost;
}

}  // namespace kiv::KivAssets
