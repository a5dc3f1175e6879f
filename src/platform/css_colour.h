#pragma once
#include <string>

#include "platform/shell_window.h"

namespace kiv::platform {

// The colour as a CSS rgba() value: channels 0 to 255, alpha 0 to 1.
std::string cssRgba(const Rgba& colour);

}  // namespace kiv::platform
