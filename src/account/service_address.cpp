/*
 * Decides which service addresses are acceptable and builds the ones to request. parsesAsAddress
 * admits a setting with any scheme the running libcurl lists, while resolveOnService narrows this
 * to http and https. That second check looks at the resolved result, not the base, so a path that
 * is itself an absolute address is held to the same rule.
 */
#include "account/service_address.h"

#include <curl/curl.h>
#include <glib.h>

#include <charconv>
#include <string_view>

#include "common/glib_ptr.h"
#include "common/url.h"

namespace kiv::account {
namespace {

bool curlSpeaks(const std::string& scheme) {
    // libcurl lists its protocols in lower case, so "HTTPS" has to be lowered to be found.
    GCharPtr lower(g_ascii_strdown(scheme.c_str(), -1));
    for (const char* const* protocol = curl_version_info(CURLVERSION_NOW)->protocols; *protocol; ++protocol)
        if (std::string_view(lower.get()) == *protocol) return true;
    return false;
}

bool portInRange(const std::optional<std::string>& port) {
    if (!port || port->empty()) return true;
    unsigned value = 0;
    auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
    // "65535" passes; "65536" is out of range, and "80a" leaves `end` short of the text's end.
    return error == std::errc() && end == port->data() + port->size() && value <= 65535;
}

}  // namespace

bool parsesAsAddress(const std::string& text) {
    auto parts = parseUrlStrict(text);
    // libcurl reads a file address without a host; every other scheme it speaks needs one.
    return parts && curlSpeaks(parts->scheme) && parts->authority &&
           (!parts->host.empty() || g_ascii_strcasecmp(parts->scheme.c_str(), "file") == 0) && portInRange(parts->port);
}

std::optional<std::string> resolveOnService(const std::string& base, const std::string& path) {
    auto resolved = resolveUrl(base, path);
    if (!resolved) return std::nullopt;
    auto parts = parseUrlStrict(*resolved);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host.empty()) return std::nullopt;
    return resolved;
}

std::string hostOf(const std::string& url) {
    auto parts = parseUrlStrict(url);
    return parts ? parts->host : "";
}

std::string recPath(const std::string& w, int64_t size) {
    // Escaped by length, so a zero byte does not cut the text short. "a&b" with size 20 gives
    // "/api/rec?w=a%26b&size=20".
    GCharPtr escaped(g_uri_escape_bytes(reinterpret_cast<const guint8*>(w.data()), w.size(), nullptr));
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, size);
    (void)error;  // 24 places hold every 64-bit integer
    return "/api/rec?w=" + std::string(escaped.get()) + "&size=" + std::string(digits, end);
}

}  // namespace kiv::account
