#pragma once
// The parts of an absolute URL the navigation rules look at.
#include <optional>
#include <string>

namespace kiv {

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // as written, "" when there is none
};

// None when the text is not an absolute URL.
std::optional<UrlParts> parseUrl(const std::string& url);

// Whether a file:// URL names a file inside `folder` (after resolving "." and "..").
bool isFileUrlInside(const std::string& url, const std::string& folder);

}  // namespace kiv
