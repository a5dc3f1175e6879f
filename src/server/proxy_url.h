#pragma once
// Addresses for the fetch proxy: the encoding sets of the address repair, the query of a proxy
// request, and the repair of addresses the page wrote with raw non-ASCII text. The proxy only
// forwards addresses that read strictly (common/url.h).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/url.h"

namespace kiv::http {

const CharSet& urlQuerySet();
const CharSet& urlPathSet();
const CharSet& urlHostSet();
const CharSet& urlFragmentSet();
// The path and the query sets together.
const CharSet& pathQueryAllowed();
// The host set plus "=&?/%:;+@,!$'()*~".
const CharSet& queryAllowed();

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
