#include "server/proxy_url.h"

#include "server/utf8.h"

namespace kiv::http {
namespace {

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(unsigned char c) {
    if (isAsciiDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// What RFC 3986 allows unescaped in each part of an address.
const CharSet& regNameChars() {
    static const CharSet set("-._~!$&'()*+,;=");
    return set;
}
const CharSet& userInfoChars() {
    static const CharSet set("-._~!$&'()*+,;=:");
    return set;
}
const CharSet& pathChars() {
    static const CharSet set("-._~!$&'()*+,;=:@/");
    return set;
}
const CharSet& queryChars() {
    static const CharSet set("-._~!$&'()*+,;=:@/?");
    return set;
}

// Every character is in the set or starts a well-formed "%XX" escape.
bool isEscapedText(std::string_view text, const CharSet& allowed) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (i + 2 >= text.size()) return false;
            if (!isHexDigit(static_cast<unsigned char>(text[i + 1])) ||
                !isHexDigit(static_cast<unsigned char>(text[i + 2])))
                return false;
            i += 2;
        } else if (!allowed.contains(c)) {
            return false;
        }
    }
    return true;
}

bool isScheme(std::string_view text) {
    if (text.empty() || !isAsciiLetter(static_cast<unsigned char>(text.front()))) return false;
    for (unsigned char c : text) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool isIpLiteral(std::string_view inside) {
    if (inside.empty()) return false;
    if (inside.front() == 'v' || inside.front() == 'V') {
        size_t dot = inside.find('.');
        if (dot == std::string_view::npos || dot < 2 || dot + 1 == inside.size()) return false;
        for (size_t i = 1; i < dot; ++i) {
            if (!isHexDigit(static_cast<unsigned char>(inside[i]))) return false;
        }
        std::string_view rest = inside.substr(dot + 1);
        return rest.find('%') == std::string_view::npos && isEscapedText(rest, userInfoChars());
    }
    for (unsigned char c : inside) {
        if (!isHexDigit(c) && c != ':' && c != '.') return false;
    }
    return true;
}

// Splits "userinfo@host:port" and checks each piece; the host goes to host.
bool readAuthority(std::string_view authority, std::string& host) {
    size_t at = authority.find('@');
    if (at != std::string_view::npos) {
        if (!isEscapedText(authority.substr(0, at), userInfoChars())) return false;
        authority.remove_prefix(at + 1);
    }
    std::string_view port;
    if (authority.starts_with("[")) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos || !isIpLiteral(authority.substr(1, close - 1))) return false;
        host = std::string(authority.substr(0, close + 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port = after.substr(1);
        }
    } else {
        size_t colon = authority.find(':');
        std::string_view name = authority.substr(0, colon);
        if (!isEscapedText(name, regNameChars())) return false;
        host = std::string(name);
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    for (unsigned char c : port) {
        if (!isAsciiDigit(c)) return false;
    }
    return true;
}

// Splits an address into its parts. Strict reading checks every part; the lenient one only
// checks scheme and authority, so that raw text in the rest can be re-encoded.
std::optional<UrlComponents> splitUrl(std::string_view text, bool strict) {
    UrlComponents parts;
    std::string_view rest = text;
    size_t colon = rest.find(':');
    size_t delimiter = rest.find_first_of("/?#");
    if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter)) {
        // A colon in the first segment of a relative reference is not allowed either.
        if (!isScheme(rest.substr(0, colon))) return std::nullopt;
        parts.scheme = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        if (!readAuthority(authority, parts.host)) return std::nullopt;
        parts.authority = std::string(authority);
        rest.remove_prefix(authority.size());
    }
    size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    parts.path = std::string(rest);
    if (strict) {
        if (!isEscapedText(parts.path, pathChars())) return std::nullopt;
        if (parts.query && !isEscapedText(*parts.query, queryChars())) return std::nullopt;
        if (parts.fragment && !isEscapedText(*parts.fragment, queryChars())) return std::nullopt;
    }
    return parts;
}

}  // namespace

CharSet::CharSet(std::string_view extra) {
    for (unsigned char c = 0; c < 128; ++c) {
        if (isAsciiLetter(c) || isAsciiDigit(c)) kept_.set(c);
    }
    for (unsigned char c : extra) {
        if (c < 128) kept_.set(c);
    }
}

CharSet CharSet::operator|(const CharSet& other) const {
    CharSet both;
    both.kept_ = kept_ | other.kept_;
    return both;
}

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

std::string percentEncode(std::string_view text, const CharSet& kept) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (kept.contains(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::string percentDecodeBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            isHexDigit(static_cast<unsigned char>(text[i + 1])) && isHexDigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(hexValue(static_cast<unsigned char>(text[i + 1])) * 16 +
                                            hexValue(static_cast<unsigned char>(text[i + 2]))));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string UrlComponents::text() const {
    std::string out;
    if (!scheme.empty()) out.append(scheme).append(":");
    if (authority) out.append("//").append(*authority);
    out.append(path);
    if (query) out.append("?").append(*query);
    if (fragment) out.append("#").append(*fragment);
    return out;
}

std::optional<UrlComponents> parseUrl(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return splitUrl(text, true);
}

std::vector<QueryItem> queryItems(std::string_view encodedQuery) {
    std::vector<QueryItem> items;
    size_t start = 0;
    for (;;) {
        size_t end = encodedQuery.find('&', start);
        std::string_view item = encodedQuery.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        size_t equals = item.find('=');
        QueryItem parsed{percentDecodeBytes(item.substr(0, equals)), std::nullopt};
        if (equals != std::string_view::npos) {
            std::string value = percentDecodeBytes(item.substr(equals + 1));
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
    if (auto url = parseUrl(text)) return url;
    if (auto url = parseUrl(encodeURL(text))) return url;
    return parseUrl(percentEncode(text, pathQueryAllowed()));
}

std::string encodeURL(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 128;
    if (ascii) return std::string(text);
    auto parts = splitUrl(text, false);
    if (!parts) return percentEncode(text, urlQuerySet());
    parts->path = percentEncode(percentDecodeBytes(parts->path), urlPathSet());
    if (parts->query) parts->query = percentEncode(percentDecodeBytes(*parts->query), queryAllowed());
    if (parts->fragment) parts->fragment = percentEncode(percentDecodeBytes(*parts->fragment), urlFragmentSet());
    return parts->text();
}

}  // namespace kiv::http
