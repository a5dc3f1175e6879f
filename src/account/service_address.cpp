#include "account/service_address.h"

#include <glib.h>

#include <charconv>

#include "common/curl_handles.h"
#include "common/glib_ptr.h"

namespace kiv::account {
namespace {

CurlUrl parse(const std::string& text) {
    CurlUrl url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
    return url;
}

std::string part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return "";
    std::string out = text;
    curl_free(text);
    return out;
}

}  // namespace

bool parsesAsAddress(const std::string& text) { return !text.empty() && parse(text) != nullptr; }

std::optional<std::string> resolveOnService(const std::string& base, const std::string& path) {
    CurlUrl url = parse(base);
    // Setting a relative reference on a parsed address resolves it against that address.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, path.c_str(), 0) != CURLUE_OK) return std::nullopt;
    std::string scheme = part(url.get(), CURLUPART_SCHEME);
    if ((scheme != "http" && scheme != "https") || part(url.get(), CURLUPART_HOST).empty()) return std::nullopt;
    std::string resolved = part(url.get(), CURLUPART_URL);
    if (resolved.empty()) return std::nullopt;
    return resolved;
}

std::string hostOf(const std::string& url) {
    CurlUrl parsed = parse(url);
    return parsed ? part(parsed.get(), CURLUPART_HOST) : "";
}

std::string recPath(const std::string& w, int64_t size) {
    GCharPtr escaped(g_uri_escape_bytes(reinterpret_cast<const guint8*>(w.data()), w.size(), nullptr));
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, size);
    (void)error;  // 24 places hold every 64-bit integer
    return "/api/rec?w=" + std::string(escaped.get()) + "&size=" + std::string(digits, end);
}

}  // namespace kiv::account
