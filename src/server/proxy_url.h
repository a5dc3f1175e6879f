#pragma once
// Addresses for the fetch proxy: a strict RFC 3986 reader (the proxy only forwards addresses
// that read cleanly) and the repair of addresses the page wrote with raw non-ASCII text.
#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::http {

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

const CharSet& urlQuerySet();
const CharSet& urlPathSet();
const CharSet& urlHostSet();
const CharSet& urlFragmentSet();
// The path and the query sets together.
const CharSet& pathQueryAllowed();
// The host set plus "=&?/%:;+@,!$'()*~".
const CharSet& queryAllowed();

// Every byte outside the set as "%" and two upper-case hex digits.
std::string percentEncode(std::string_view text, const CharSet& kept);
// "%XX" escapes decoded byte by byte; a "%" that starts no escape stays as it is.
std::string percentDecodeBytes(std::string_view text);

// The parts of an address, each still percent-encoded as written.
struct UrlComponents {
    std::string scheme;  // "" for a relative reference
    std::optional<std::string> authority;
    std::string host;    // inside the authority, without user information and port
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string text() const;
};

// Strict: every part only holds the characters RFC 3986 allows there and well-formed escapes.
std::optional<UrlComponents> parseUrl(std::string_view text);

// One item of a query: the name and, when it had an "=", the value; both percent-decoded
// ("+" stays "+"). A value whose decoded bytes are not UTF-8 counts as missing.
struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};
std::vector<QueryItem> queryItems(std::string_view encodedQuery);
// The first item of that name; none when there is no such item.
std::optional<QueryItem> firstQueryItem(const std::optional<std::string>& encodedQuery, std::string_view name);

// The target as given if it reads as an address, else repaired by encodeURL, else with every
// character outside the path and query sets escaped; none when nothing reads.
std::optional<UrlComponents> makeURL(std::string_view text);

// ASCII text unchanged; otherwise path, query and fragment re-encoded part by part.
std::string encodeURL(std::string_view text);

}  // namespace kiv::http
