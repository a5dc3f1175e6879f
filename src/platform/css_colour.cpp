/*
 * Scales each colour channel by 255 and rounds it, so 0.5 becomes 128, and writes alpha through
 * fixedDecimal.
 */
#include "platform/css_colour.h"

#include <cmath>

#include "common/decimal_text.h"

namespace kiv::platform {

std::string cssRgba(const Rgba& colour) {
    auto channel = [](double v) { return std::to_string(std::lround(v * 255)); };
    return "rgba(" + channel(colour.red) + "," + channel(colour.green) + "," + channel(colour.blue) + "," +
           fixedDecimal(colour.alpha, 3) + ")";
}

}  // namespace kiv::platform
