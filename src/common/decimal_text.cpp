#include "common/decimal_text.h"

#include <charconv>

namespace kiv {

std::string fixedDecimal(double value, int digits) {
    char text[400];  // DBL_MAX has 309 digits before the point
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    return error == std::errc() ? std::string(text, end) : std::string();
}

}  // namespace kiv
