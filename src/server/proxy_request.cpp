/*
 * Turns the text of a proxy request into the request to send on. The query is read first, since
 * nothing can be sent without a usable target; then the method is chosen, the page's own fields
 * are copied and those of "h" are laid over them. A later set replaces an earlier one of the same
 * name, so this order decides who wins: "h" over the page, and the default User-Agent only when
 * neither gave one.
 */
#include "server/proxy_request.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "server/proxy_url.h"
#include "server/request_text.h"

namespace kiv::http {
namespace {

constexpr std::array<std::string_view, 7> kAllowedMethods = {"GET", "POST", "PUT", "HEAD", "DELETE", "PATCH", "OPTIONS"};

// Fields that describe the page's own connection or origin, never the site's.
constexpr std::array<std::string_view, 21> kSkipHeaders = {
    "host",           "content-length",    "connection",         "keep-alive",       "expect",
    "proxy-authorization", "proxy-authenticate", "proxy-connection", "accept-encoding", "upgrade",
    "te",             "trailer",           "transfer-encoding",  "origin",           "sec-fetch-site",
    "sec-fetch-mode", "sec-fetch-dest",    "sec-fetch-user",     "sec-ch-ua",        "sec-ch-ua-mobile",
    "sec-ch-ua-platform",
};

constexpr std::string_view kDefaultUserAgent = "VadIruzoz (macOS)";

// Changes only A to Z, so the bytes of UTF-8 text pass unchanged and the locale plays no part.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return out;
}

bool sameName(std::string_view a, std::string_view b) { return a.size() == b.size() && asciiLower(a) == asciiLower(b); }

// A field the site could not read as one header line (a name with separators, a value with a
// line break) would split into several; it is dropped instead.
bool isWellFormedField(std::string_view name, std::string_view value) {
    static constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";
    if (name.empty()) return false;
    for (unsigned char c : name) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && kTokenSymbols.find(static_cast<char>(c)) == std::string_view::npos) return false;
    }
    // The length is given because the literal holds a NUL: a view built from the pointer alone
    // would end before it, and a NUL in a value would pass.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool isLoopbackReferer(std::string_view value) {
    std::string lower = asciiLower(value);
    return lower.find("127.0.0.1") != std::string::npos || lower.find("localhost") != std::string::npos ||
           lower.find("[::1]") != std::string::npos;
}

void copyPageHeaders(std::string_view requestText, HeaderFields& headers) {
    forEachHeaderLine(requestText, [&](std::string_view line) {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return true;
        std::string_view name = trimSpacesAndTabs(line.substr(0, colon));
        std::string_view value = trimSpacesAndTabs(line.substr(colon + 1));
        // The skip list is in lower case, so the lowered name is looked up while the field keeps
        // the page's spelling.
        std::string lower = asciiLower(name);
        if (name.empty() || std::find(kSkipHeaders.begin(), kSkipHeaders.end(), lower) != kSkipHeaders.end()) return true;
        if (lower == "referer" && isLoopbackReferer(value)) return true;
        // The page's Cookie line carries the browser's cookies for the kernel's own origin, which
        // no site may see; scripts cannot set it on a fetch. A site's cookies go through "h".
        if (lower == "cookie") return true;
        // A field the page sent twice goes on with its last value only.
        if (isWellFormedField(name, value)) headers.set(std::string(name), std::string(value));
        return true;
    });
}

// "h": Base64 of a JSON object of strings. Anything else is ignored as a whole.
void applyExtraHeaders(const std::optional<std::string>& encoded, HeaderFields& headers) {
    if (!encoded || encoded->empty()) return;
    auto text = decodeBase64Strict(*encoded);
    if (!text) return;
    // With exceptions turned off a parse failure gives a discarded value, which is no object, so
    // bad JSON leaves at the next check.
    auto object = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (!object.is_object()) return;
    // All values are checked before the first is set: {"A":"1","B":2} changes nothing, rather than
    // setting A alone.
    for (const auto& [name, value] : object.items()) {
        if (!value.is_string()) return;
    }
    // The skip list does not apply here, so "h" can give a Cookie or an Origin that
    // copyPageHeaders would drop.
    for (const auto& [name, value] : object.items()) {
        const auto& text = value.get_ref<const std::string&>();
        if (!name.empty() && isWellFormedField(name, text)) headers.set(name, text);
    }
}

struct ProxyQuery {
    UrlComponents target;
    std::optional<std::string> extraHeaders;
};

std::optional<ProxyQuery> readProxyQuery(std::string_view requestText) {
    const std::string_view path = requestTarget(requestText);
    // The request line holds only a path and query; this base completes them for the parser, and
    // its host is not used afterwards.
    const std::string base = "http://127.0.0.1";
    auto own = parseUrlStrict(base + std::string(path));
    if (!own) own = parseUrlStrict(base + percentEncode(path, pathQueryAllowed()));
    if (!own) return std::nullopt;
    auto item = firstQueryItem(own->query, "url");
    // "url" without an "=" and a value that is not UTF-8 both arrive here as an item without a
    // value.
    if (!item || !item->value) return std::nullopt;
    auto target = makeURL(*item->value);
    if (!target) return std::nullopt;
    std::string scheme = asciiLower(target->scheme);
    if ((scheme != "http" && scheme != "https") || target->host.empty()) return std::nullopt;
    auto extra = firstQueryItem(own->query, "h");
    return ProxyQuery{std::move(*target), extra ? std::move(extra->value) : std::nullopt};
}

}  // namespace

// A replacement takes the new spelling but the old place: Accept, Range, then ACCEPT leaves
// ACCEPT, Range.
void HeaderFields::set(std::string name, std::string value) {
    for (auto& field : fields_) {
        if (sameName(field.name, name)) {
            field = {std::move(name), std::move(value)};
            return;
        }
    }
    fields_.push_back({std::move(name), std::move(value)});
}

// The pointer reaches into the list, and a later set may move or overwrite that field, so it must
// be used before setting again.
const HeaderField* HeaderFields::find(std::string_view name) const {
    for (const auto& field : fields_) {
        if (sameName(field.name, name)) return &field;
    }
    return nullptr;
}

std::optional<ProxyRequest> buildProxyRequest(std::string_view requestText, std::string body) {
    auto query = readProxyQuery(requestText);
    if (!query) return std::nullopt;

    ProxyRequest request;
    request.url = query->target.text();
    std::string method = asciiUpper(requestMethod(requestText));
    bool forwarded = std::find(kAllowedMethods.begin(), kAllowedMethods.end(), method) != kAllowedMethods.end();
    // An unlisted method is not refused: "post" goes out as POST, "TRACE" as GET, with its body
    // kept.
    request.method = forwarded ? method : std::string("GET");
    copyPageHeaders(requestText, request.headers);
    applyExtraHeaders(query->extraHeaders, request.headers);
    request.body = std::move(body);
    if (!request.headers.find("User-Agent")) request.headers.set("User-Agent", std::string(kDefaultUserAgent));
    return request;
}

}  // namespace kiv::http
