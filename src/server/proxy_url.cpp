/*
 * Splits a proxy request's query into items and turns an address as the page wrote it into one
 * that parses strictly. makeURL tries the text as it stands, then encodeURL's repair part by part,
 * then one escape over the whole text. The character sets these steps use are built once, on first
 * use.
 */
#include "server/proxy_url.h"

#include "server/utf8.h"

namespace kiv::http {

const CharSet& urlQuerySet() {
    static const CharSet set("!$&'()*+,-./:;=?@_~");
    return set;
}
const CharSet& urlPathSet() {
    static const CharSet set("!$&'()*+,-./:=@_~");
    return set;
}
const CharSet& urlHostSet() {
    static const CharSet set("!$&'()*+,-.:;=[]_~");
    return set;
}
const CharSet& urlFragmentSet() {
    static const CharSet set("!$&'()*+,-./:;=?@_~");
    return set;
}
const CharSet& pathQueryAllowed() {
    static const CharSet set = urlPathSet() | urlQuerySet();
    return set;
}
const CharSet& queryAllowed() {
    static const CharSet set = urlHostSet() | CharSet("=&?/%:;+@,!$'()*~");
    return set;
}

std::vector<QueryItem> queryItems(std::string_view encodedQuery) {
    std::vector<QueryItem> items;
    size_t start = 0;
    // There is at least one item, even for an empty query: "a=1&&b" gives a, an unnamed item and
    // b.
    for (;;) {
        size_t end = encodedQuery.find('&', start);
        std::string_view item = encodedQuery.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        size_t equals = item.find('=');
        QueryItem parsed{percentDecodeLenient(item.substr(0, equals)), std::nullopt};
        if (equals != std::string_view::npos) {
            std::string value = percentDecodeLenient(item.substr(equals + 1));
            if (isValidUtf8(value)) parsed.value = std::move(value);
        }
        items.push_back(std::move(parsed));
        if (end == std::string_view::npos) return items;
        start = end + 1;
    }
}

std::optional<QueryItem> firstQueryItem(const std::optional<std::string>& encodedQuery, std::string_view name) {
    if (!encodedQuery) return std::nullopt;
    for (auto& item : queryItems(*encodedQuery)) {
        if (item.name == name) return std::move(item);
    }
    return std::nullopt;
}

std::optional<UrlComponents> makeURL(std::string_view text) {
    if (auto url = parseUrlStrict(text)) return url;
    // ASCII text comes back from encodeURL unchanged and fails again here, so a raw space in it is
    // left to the last step.
    if (auto url = parseUrlStrict(encodeURL(text))) return url;
    return parseUrlStrict(percentEncode(text, pathQueryAllowed()));
}

std::string encodeURL(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 128;
    if (ascii) return std::string(text);
    auto parts = splitUrl(text);
    if (!parts) return percentEncode(text, urlQuerySet());
    // Decoding first keeps existing escapes from being escaped twice: "/%20é" becomes
    // "/%20%C3%A9", not "/%2520%C3%A9".
    parts->path = percentEncode(percentDecodeLenient(parts->path), urlPathSet());
    if (parts->query) parts->query = percentEncode(percentDecodeLenient(*parts->query), queryAllowed());
    if (parts->fragment) parts->fragment = percentEncode(percentDecodeLenient(*parts->fragment), urlFragmentSet());
    return parts->text();
}

}  // namespace kiv::http
