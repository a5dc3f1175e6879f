#pragma once
// Addresses as RFC 3986 writes them: splitting one into its parts, resolving a reference against
// a base, percent-encoding and percent-decoding. The one reader of addresses in the tree, so that
// the navigation rules, the desktop hand-off, static serving, the fetch proxy, the pack manifest
// and the account client all read an address the same way.
#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// The ASCII characters kept as they are by percentEncode.
class CharSet {
public:
    // Letters, digits and the given characters.
    explicit CharSet(std::string_view extra);
    CharSet operator|(const CharSet& other) const;
    bool contains(unsigned char c) const { return c < 128 && kept_[c]; }

private:
    CharSet() = default;
    std::bitset<128> kept_;
};

// Every byte outside the set as "%" and two upper-case hex digits.
std::string percentEncode(std::string_view text, const CharSet& kept);
// "%XX" escapes decoded byte by byte; none when a "%" starts no well-formed escape.
std::optional<std::string> percentDecode(std::string_view text);
// The same, but a "%" that starts no escape stays as it is.
std::string percentDecodeLenient(std::string_view text);

// The parts of an address, each still percent-encoded as written.
struct UrlComponents {
    std::string scheme;  // as written, "" for a relative reference
    std::optional<std::string> authority;
    std::string host;    // inside the authority, without user information and port
    std::optional<std::string> port;  // the digits after the host's ":", when written
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string text() const;
};

// Strict: every part only holds the characters RFC 3986 allows there and well-formed escapes.
std::optional<UrlComponents> parseUrlStrict(std::string_view text);
// Checks only the scheme and the authority, so that raw text in the rest (as a web engine or a
// page may write it) is still read, or can be re-encoded.
std::optional<UrlComponents> splitUrl(std::string_view text);

// `reference` resolved against `base` as RFC 3986 resolves it (dot segments removed, the scheme
// in lower case), by GLib's GUri. None when base has no scheme or either does not parse there.
std::optional<std::string> resolveUrl(std::string_view base, std::string_view reference);

}  // namespace kiv
