#pragma once
#include <string>

namespace kiv {

// The self-contained page shown in the main window when the kernel cannot be loaded. Its
// button reloads the page, which loads the kernel again.
const std::string& startupErrorPageHTML();

}  // namespace kiv
