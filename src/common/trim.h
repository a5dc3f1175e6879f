#pragma once
#include <string>
#include <string_view>

namespace kiv {

// Strips leading and trailing whitespace and line breaks, Unicode ones included (U+3000 from
// a Chinese input method, U+00A0 from a pasted web page). Text that is not valid UTF-8 loses
// only ASCII whitespace.
std::string trimWhitespace(std::string_view text);

// Strips leading and trailing space separators (Unicode category Zs: U+0020, U+00A0, U+3000 and
// the like) and tabs, and keeps line breaks. Text that is not valid UTF-8 loses only spaces and tabs.
std::string trimSpacesAndTabs(std::string_view text);

}  // namespace kiv
