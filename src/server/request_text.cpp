/*
 * Cuts an HTTP request head into views of the caller's text, so those results stay valid only as
 * long as that text does. The request line is taken first and split at spaces for method and
 * target; the header walk starts behind it and hands lines to a callback, on which the
 * single-header lookup is built. Nothing is kept between calls, so each one scans from the start
 * of the request again.
 */
#include "server/request_text.h"

#include <charconv>
#include <string>


namespace kiv::http {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Changes A to Z only, whatever the locale, so bytes of multi-byte characters pass through
// untouched.
char lowercase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view requestLine(std::string_view request) { return request.substr(0, request.find(kLineEnd)); }

std::vector<std::string_view> splitAtSpaces(std::string_view line) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t space = line.find(' ', start);
        if (space == std::string_view::npos) {
            // Pushed even when empty, so the result has at least one part; requestMethod calls
            // front() without checking.
            parts.push_back(line.substr(start));
            return parts;
        }
        parts.push_back(line.substr(start, space - start));
        start = space + 1;
    }
}

std::string_view requestTarget(std::string_view request) {
    auto parts = splitAtSpaces(requestLine(request));
    return parts.size() < 2 ? std::string_view() : parts[1];
}

void forEachHeaderLine(std::string_view request, const std::function<bool(std::string_view)>& visit) {
    size_t lineEnd = request.find(kLineEnd);
    if (lineEnd == std::string_view::npos) return;
    size_t start = lineEnd + kLineEnd.size();
    while (start < request.size()) {
        size_t end = request.find(kLineEnd, start);
        std::string_view line = request.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Two CR LF in a row give an empty line, the end of the head: text behind it is never
        // taken for a header.
        if (line.empty()) return;
        if (!visit(line)) return;
        // A last line without CR LF has been visited by now; there is no next start to compute
        // from npos.
        if (end == std::string_view::npos) return;
        start = end + kLineEnd.size();
    }
}

std::optional<std::string_view> findHeaderLine(std::string_view request, std::string_view lowerPrefix) {
    std::optional<std::string_view> found;
    forEachHeaderLine(request, [&](std::string_view line) {
        if (!startsWithLowercase(line, lowerPrefix)) return true;
        found = line;
        return false;
    });
    return found;
}

// Only line is lowered, so a prefix holding a capital letter can never match.
bool startsWithLowercase(std::string_view line, std::string_view lowerPrefix) {
    if (line.size() < lowerPrefix.size()) return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (lowercase(line[i]) != lowerPrefix[i]) return false;
    }
    return true;
}

std::string_view headerValue(std::string_view line) {
    // The first colon ends the name, so "Host: localhost:8080" keeps its port and gives
    // "localhost:8080".
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    return trimSpacesAndTabs(line.substr(colon + 1));
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

std::optional<int64_t> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The sign is already gone here, so "", "-" and "+-5" all fail.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // Parsed as unsigned magnitude so that the most negative value still fits.
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > kMax + 1) return std::nullopt;
        // The magnitude 9223372036854775808 does not fit int64_t, so INT64_MIN is returned
        // directly instead of by negating.
        return magnitude == kMax + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    }
    if (magnitude > kMax) return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

int64_t announcedContentLength(std::string_view request) {
    auto line = findHeaderLine(request, "content-length:");
    if (!line) return 0;
    return parseDecimal(headerValue(*line)).value_or(0);
}

std::string requestMethod(std::string_view request) {
    auto parts = splitAtSpaces(requestLine(request));
    return parts.front().empty() ? std::string("GET") : std::string(parts.front());
}

}  // namespace kiv::http
