#pragma once
// The kernel's window commands as they arrive in a shell notification's user information, read
// with their defaults, and the colours of the window chrome.
#include <string>

#include <nlohmann/json.hpp>

#include "platform/shell_window.h"

namespace kiv {

struct AlwaysOnTopCommand {
    bool on = false;
    std::string src = "main";
};

struct ChromeCommand {
    bool dark = true;
    std::string src = "main";
};

// A missing key or a value of another type takes the default above.
AlwaysOnTopCommand readAlwaysOnTopCommand(const nlohmann::json& userInfo);
ChromeCommand readChromeCommand(const nlohmann::json& userInfo);

platform::Appearance chromeAppearance(bool dark);
platform::Rgba chromeBackground(bool dark);

}  // namespace kiv
