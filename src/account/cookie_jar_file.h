#pragma once
// The account client's cookie jar file: the Netscape cookie-file format libcurl lists its cookies
// in (and `curl -b` reads), one tab-separated line per cookie, "#HttpOnly_" before the domain of
// an HttpOnly cookie.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/web_cookie_store.h"

namespace kiv::account {

// None for a line that is not a cookie.
std::optional<platform::WebCookie> cookieFromJarLine(const std::string& line);

// The cookie lines of a jar file, without comments and blank lines.
std::vector<std::string> jarLines(const std::string& text);

// The file's text for the cookies of `lines` that outlive the session and have not expired at
// `now` (seconds since 1970). Session cookies end with the run, as a browser's do.
std::string persistentJarText(const std::vector<std::string>& lines, int64_t now);

}  // namespace kiv::account
