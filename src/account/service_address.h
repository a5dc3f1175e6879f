#pragma once
// Addresses on the account service: read with the tree's one address reader, and accepted only
// with a scheme libcurl speaks, so that what is accepted here is what the transfer can use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#ifndef LANJUAN_DEFAULT_ACCOUNT_URL
#define LANJUAN_DEFAULT_ACCOUNT_URL "https://account.vadiruzoz.com"
#endif

namespace kiv::account {

// The service's address while the user has set none. The build can replace it with
// -DLANJUAN_DEFAULT_ACCOUNT_URL="...".
inline constexpr std::string_view defaultServiceURL = LANJUAN_DEFAULT_ACCOUNT_URL;

// Whether the text is an absolute address (a scheme, then what that scheme needs).
bool parsesAsAddress(const std::string& text);

// `path` resolved against `base` as a relative reference ("/…" replaces the base's path). None
// unless the result is an http or https address with a host: only such addresses are sent.
std::optional<std::string> resolveOnService(const std::string& base, const std::string& path);

// The address's host as written, "" when it has none or does not parse.
std::string hostOf(const std::string& url);

// "/api/rec?w=…&size=…": the text with every byte but the unreserved characters percent-encoded,
// so "&", "=", "+" and Chinese text arrive as they were typed.
std::string recPath(const std::string& w, int64_t size);

}  // namespace kiv::account
