#pragma once
#include <string>

namespace kiv {

// A native string as a single-quoted script literal: backslash, apostrophe, line feed and
// carriage return are escaped; nothing else changes.
std::string singleQuotedLiteral(const std::string& text);

}  // namespace kiv
