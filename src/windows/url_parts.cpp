#include "windows/url_parts.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>

#include "common/glib_ptr.h"
#include "common/url.h"

namespace kiv {

std::optional<UrlParts> parseUrl(const std::string& url) {
    auto split = splitUrl(url);
    if (!split || split->scheme.empty()) return std::nullopt;
    GCharPtr scheme(g_ascii_strdown(split->scheme.c_str(), -1));
    return UrlParts{scheme.get(), std::move(split->host)};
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
