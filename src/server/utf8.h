#pragma once
#include <string_view>

namespace kiv::http {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. NUL is valid.
bool isValidUtf8(std::string_view bytes);

}  // namespace kiv::http
