/*
 * Splits addresses into parts, joins them again and converts percent escapes. split() does the
 * reading for both parseUrlStrict() and splitUrl(): it takes off the scheme, authority, fragment
 * and query in that order and leaves the path. The authority is checked in both modes, the last
 * three only in strict mode. Parts stay escaped, so decode them after splitting: decoding first
 * could turn "%2F" into a separator.
 */
#include "common/url.h"

#include <glib.h>

#include "common/glib_ptr.h"

namespace kiv {
namespace {

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int hexValue(unsigned char c) {
    if (isAsciiDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte of the escape starting at text[at] (a "%"), or -1 when no well-formed escape starts there.
int escapedByte(std::string_view text, size_t at) {
    // Both digits must lie inside the text: "%41" passes at position 0, "%4" does not.
    if (at + 2 >= text.size()) return -1;
    int high = hexValue(static_cast<unsigned char>(text[at + 1]));
    int low = hexValue(static_cast<unsigned char>(text[at + 2]));
    // "%2F" gives 2 * 16 + 15 = 47, the slash.
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Decodes into out; false at the first malformed escape when strict.
bool decodeEscapes(std::string_view text, bool strict, std::string& out) {
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        int byte = escapedByte(text, i);
        if (byte < 0) {
            if (strict) return false;
            // Only the "%" is copied; the characters after it go through the loop as usual, so
            // "%4G" comes out unchanged.
            out.push_back('%');
            continue;
        }
        out.push_back(static_cast<char>(byte));
        // Skips the two digits. Decoded bytes are not scanned again, so "%2541" becomes "%41", not
        // "A".
        i += 2;
    }
    return true;
}

// What RFC 3986 allows unescaped in each part of an address.
const CharSet& regNameChars() {
    // CharSet adds the letters and digits. ":" and "@" are left out because they delimit the host.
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
    // Serves for the fragment too. "#" is missing, so a second one makes a strict parse fail.
    static const CharSet set("-._~!$&'()*+,;=:@/?");
    return set;
}

// Every character is in the set or starts a well-formed "%XX" escape.
bool isEscapedText(std::string_view text, const CharSet& allowed) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (escapedByte(text, i) < 0) return false;
            i += 2;
        } else if (!allowed.contains(c)) {
            return false;
        }
    }
    return true;
}

// Needs a letter first, so "1a:b" and ":b" are refused.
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
        // The form is "v", at least one hex digit, a dot, then at least one character. A dot
        // before position 2 means there are no digits.
        if (dot == std::string_view::npos || dot < 2 || dot + 1 == inside.size()) return false;
        for (size_t i = 1; i < dot; ++i) {
            if (hexValue(static_cast<unsigned char>(inside[i])) < 0) return false;
        }
        std::string_view rest = inside.substr(dot + 1);
        // isEscapedText() would accept "%XX", so "%" is ruled out separately.
        return rest.find('%') == std::string_view::npos && isEscapedText(rest, userInfoChars());
    }
    for (unsigned char c : inside) {
        if (hexValue(c) < 0 && c != ':' && c != '.') return false;
    }
    return true;
}

// Splits "userinfo@host:port" and checks each piece; the host and port go to parts.
bool readAuthority(std::string_view authority, UrlComponents& parts) {
    std::string& host = parts.host;
    // Splits at the first "@". A second one ends up in the host or port, where it is refused.
    size_t at = authority.find('@');
    if (at != std::string_view::npos) {
        if (!isEscapedText(authority.substr(0, at), userInfoChars())) return false;
        authority.remove_prefix(at + 1);
    }
    std::string_view port;
    // Brackets are handled before any search for ":", because the colons in "[::1]:80" would
    // otherwise be taken for the port separator. The host keeps its brackets.
    if (authority.starts_with("[")) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos || !isIpLiteral(authority.substr(1, close - 1))) return false;
        host = std::string(authority.substr(0, close + 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port = after.substr(1);
            parts.port = std::string(port);
        }
    } else {
        size_t colon = authority.find(':');
        std::string_view name = authority.substr(0, colon);
        if (!isEscapedText(name, regNameChars())) return false;
        host = std::string(name);
        // "host:" gives a port that is present but empty, while "host" gives none.
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            parts.port = std::string(port);
        }
    }
    // Also catches a second colon: "h:1:2" leaves "1:2" as the port. The numeric range is not
    // checked.
    for (unsigned char c : port) {
        if (!isAsciiDigit(c)) return false;
    }
    return true;
}

std::optional<UrlComponents> split(std::string_view text, bool strict) {
    UrlComponents parts;
    std::string_view rest = text;
    size_t colon = rest.find(':');
    size_t delimiter = rest.find_first_of("/?#");
    // A colon counts as the end of a scheme only before any "/", "?" or "#", so "a/b:c" is all
    // path.
    if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter)) {
        // A colon in the first segment of a relative reference is not allowed either.
        if (!isScheme(rest.substr(0, colon))) return std::nullopt;
        parts.scheme = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t end = rest.find_first_of("/?#");
        // With no delimiter, end is npos and the authority runs to the end of the text.
        std::string_view authority = rest.substr(0, end);
        if (!readAuthority(authority, parts)) return std::nullopt;
        parts.authority = std::string(authority);
        rest.remove_prefix(authority.size());
    }
    // The fragment goes first because it may contain "?": in "a#b?c" the fragment is "b?c" and
    // there is no query.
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
        // Bytes from 128 up are dropped, as the bitset has no place for them; percentEncode()
        // therefore escapes every non-ASCII byte.
        if (c < 128) kept_.set(c);
    }
}

CharSet CharSet::operator|(const CharSet& other) const {
    CharSet both;
    both.kept_ = kept_ | other.kept_;
    return both;
}

// Works on bytes, so a two-byte UTF-8 character becomes two escapes. Unless the set keeps "%",
// text that is already encoded gets encoded again: "%20" turns into "%2520".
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

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    // On failure out holds the part decoded so far, which is discarded.
    if (!decodeEscapes(text, true, out)) return std::nullopt;
    return out;
}

std::string percentDecodeLenient(std::string_view text) {
    std::string out;
    decodeEscapes(text, false, out);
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

std::optional<UrlComponents> parseUrlStrict(std::string_view text) {
    // split() would accept empty text as an empty path, and splitUrl() does.
    if (text.empty()) return std::nullopt;
    return split(text, true);
}

std::optional<UrlComponents> splitUrl(std::string_view text) { return split(text, false); }

// The views are copied because GLib expects NUL-terminated strings, which a string_view does not
// promise.
std::optional<std::string> resolveUrl(std::string_view base, std::string_view reference) {
    // Encoded: escapes stay escapes instead of being decoded and written again.
    const std::string baseText(base), referenceText(reference);
    GCharPtr resolved(g_uri_resolve_relative(baseText.c_str(), referenceText.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

}  // namespace kiv
