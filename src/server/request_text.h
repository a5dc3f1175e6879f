#pragma once
// Reading the request text: the head of one request, decoded as UTF-8, lines ended by CR LF.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::http {

// The text up to the first CR LF (the whole text when there is none).
std::string_view requestLine(std::string_view request);

// A line split at single spaces; empty parts are kept, so "GET  /" has three parts.
std::vector<std::string_view> splitAtSpaces(std::string_view line);

// The second part of the request line (path with query and escapes), or "" when there is none.
std::string_view requestTarget(std::string_view request);

// The first part of the request line; "GET" when it is empty.
std::string requestMethod(std::string_view request);

// Calls visit with each line of the header section (after the request line, up to the
// empty line); stops early when visit returns false.
void forEachHeaderLine(std::string_view request, const std::function<bool(std::string_view)>& visit);

// The first header line whose lowercase form begins with lowerPrefix (e.g. "range:").
std::optional<std::string_view> findHeaderLine(std::string_view request, std::string_view lowerPrefix);

// True when line's lowercase form begins with lowerPrefix.
bool startsWithLowercase(std::string_view line, std::string_view lowerPrefix);

// The text after a header line's first colon, without surrounding spaces and tabs.
std::string_view headerValue(std::string_view line);

std::string_view trimSpacesAndTabs(std::string_view text);

// Content-Length of the first such header line; 0 when absent or not a number.
int64_t announcedContentLength(std::string_view request);

// A decimal integer with an optional "+" or "-" and at least one digit; nothing else, no overflow.
std::optional<int64_t> parseDecimal(std::string_view text);

}  // namespace kiv::http
