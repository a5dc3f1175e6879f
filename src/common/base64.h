#pragma once
// Strict standard Base64, as the page's "h" parameter and exported files are written: only the
// standard alphabet, a length that is a multiple of four and the "=" padding that requires.
// Anything else, white space and line breaks included, is refused rather than skipped.
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

std::optional<std::string> decodeBase64Strict(std::string_view text);

// Standard alphabet with padding and no line breaks.
std::string encodeBase64(std::string_view bytes);

}  // namespace kiv
