#include "common/trim.h"

#include <glib.h>

namespace kiv {
namespace {

// GLib leaves out the vertical tab and NEL, which count as line breaks here too.
bool isBlank(gunichar c) { return g_unichar_isspace(c) || c == 0x0B || c == 0x85; }

bool isAsciiBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string trimAscii(std::string_view text) {
    size_t start = 0, end = text.size();
    while (start < end && isAsciiBlank(text[start])) ++start;
    while (end > start && isAsciiBlank(text[end - 1])) --end;
    return std::string(text.substr(start, end - start));
}

}  // namespace

std::string trimWhitespace(std::string_view text) {
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return trimAscii(text);
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && isBlank(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !isBlank(g_utf8_get_char(last))) break;
        end = last;
    }
    return std::string(begin, end);
}

}  // namespace kiv
