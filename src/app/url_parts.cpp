#include "app/url_parts.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>

#include "common/glib_ptr.h"

namespace kiv {

std::optional<UrlParts> parseUrl(const std::string& url) {
    GUri* raw = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!raw) return std::nullopt;
    UrlParts parts;
    GCharPtr scheme(g_ascii_strdown(g_uri_get_scheme(raw), -1));
    parts.scheme = scheme.get();
    if (const char* host = g_uri_get_host(raw)) parts.host = host;
    g_uri_unref(raw);
    return parts;
}

bool isFileUrlInside(const std::string& url, const std::string& folder) {
    GCharPtr filename(g_filename_from_uri(url.c_str(), nullptr, nullptr));
    if (!filename) return false;
    namespace fs = std::filesystem;
    fs::path file = fs::path(filename.get()).lexically_normal();
    fs::path root = fs::path(folder).lexically_normal();
    auto [rootEnd, fileIt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    // Every component of the folder must match, and something must follow it. A trailing
    // slash leaves an empty last component, which matches nothing and is skipped.
    if (rootEnd != root.end() && !(std::next(rootEnd) == root.end() && rootEnd->empty())) return false;
    return fileIt != file.end();
}

}  // namespace kiv
