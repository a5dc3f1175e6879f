/*
 * Reads cookies from libcurl's cookie-file text and writes that text back for the ones worth
 * keeping. jarLines cuts a file into candidate lines, cookieFromJarLine parses a single line, and
 * persistentJarText uses that parser to decide which lines stay. Kept lines are copied as they
 * came, not rebuilt from the parsed cookie, so the parser's changes to the domain do not reach the
 * file.
 */
#include "account/cookie_jar_file.h"

#include <charconv>
#include <string_view>

namespace kiv::account {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
constexpr std::string_view kHeader = "# Netscape HTTP Cookie File\n";

// Empty fields are kept so that positions hold: "a\t\tb" gives "a", "" and "b". The views point
// into the caller's text and must not outlive it.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return out;
        start = tab + 1;
    }
}

}  // namespace

std::optional<platform::WebCookie> cookieFromJarLine(const std::string& text) {
    std::string_view line = text;
    platform::WebCookie cookie;
    // Tested before the plain '#', because this prefix starts with one too and would be taken for
    // a comment.
    if (line.starts_with(kHttpOnlyPrefix)) {
        cookie.httpOnly = true;
        line.remove_prefix(kHttpOnlyPrefix.size());
    } else if (line.starts_with('#')) {
        return std::nullopt;
    }
    // domain, subdomains too, path, secure, expiry, name, value (an empty value may be left off)
    auto parts = fields(line);
    if (parts.size() != 6 && parts.size() != 7) return std::nullopt;
    if (parts[0].empty() || parts[5].empty()) return std::nullopt;
    int64_t expires = 0;
    auto [end, error] = std::from_chars(parts[4].data(), parts[4].data() + parts[4].size(), expires);
    // The whole field must be a number: "12x" stops early and is refused, as are an empty field
    // and a value beyond 64 bits.
    if (error != std::errc() || end != parts[4].data() + parts[4].size()) return std::nullopt;

    cookie.domain = std::string(parts[0]);
    if (parts[1] == "TRUE" && !cookie.domain.starts_with('.')) cookie.domain = "." + cookie.domain;
    cookie.path = std::string(parts[2]);
    cookie.secure = parts[3] == "TRUE";
    // An expiry of 0 marks a session cookie; it stays unset, which persistentJarText takes as a
    // reason to drop the line.
    if (expires != 0) cookie.expires = expires;
    cookie.name = std::string(parts[5]);
    if (parts.size() == 7) cookie.value = std::string(parts[6]);
    return cookie;
}

std::vector<std::string> jarLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a newline uses up the rest, which ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || (line.starts_with('#') && !line.starts_with(kHttpOnlyPrefix))) continue;
        lines.emplace_back(line);
    }
    return lines;
}

std::string persistentJarText(const std::vector<std::string>& lines, int64_t now) {
    std::string text(kHeader);
    for (const std::string& line : lines) {
        auto cookie = cookieFromJarLine(line);
        if (!cookie || !cookie->expires || *cookie->expires <= now) continue;
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace kiv::account
