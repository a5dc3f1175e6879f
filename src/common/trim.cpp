/*
 * Both public functions run the same two-ended scan and differ only in what counts as blank. Each
 * passes a Unicode test for valid UTF-8 and an ASCII test for other bytes.
 */
#include "common/trim.h"

#include <glib.h>

namespace kiv {
namespace {

// GLib leaves out the vertical tab and NEL, which count as line breaks here too.
bool isBlank(gunichar c) { return g_unichar_isspace(c) || c == 0x0B || c == 0x85; }
// The range '\t' to '\r' is bytes 9 to 13, line feed and vertical tab included.
bool isAsciiBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isSpaceOrTab(gunichar c) { return c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR; }
bool isAsciiSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

template <typename Blank, typename AsciiBlank>
std::string trimWith(std::string_view text, Blank blank, AsciiBlank asciiBlank) {
    // GLib's character functions need valid UTF-8, so other text is trimmed by byte. A NUL inside
    // the text also counts as invalid here.
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
        size_t start = 0, end = text.size();
        while (start < end && asciiBlank(text[start])) ++start;
        while (end > start && asciiBlank(text[end - 1])) --end;
        return std::string(text.substr(start, end - start));
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && blank(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    // Steps back by whole characters, since a blank such as U+3000 takes three bytes. All-blank
    // text has already brought begin up to end and gives an empty string.
    while (end > begin) {
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !blank(g_utf8_get_char(last))) break;
        end = last;
    }
    return std::string(begin, end);
}

}  // namespace

std::string trimWhitespace(std::string_view text) { return trimWith(text, isBlank, isAsciiBlank); }

std::string trimSpacesAndTabs(std::string_view text) { return trimWith(text, isSpaceOrTab, isAsciiSpaceOrTab); }

}  // namespace kiv
