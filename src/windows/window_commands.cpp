/*
 * Turns a command's JSON into plain values and maps the dark flag to the chrome's appearance and
 * background.
 */
#include "windows/window_commands.h"

#include "common/json.h"

namespace kiv {

AlwaysOnTopCommand readAlwaysOnTopCommand(const nlohmann::json& userInfo) {
    return {json::getBool(userInfo, "on", false), json::getString(userInfo, "src", "main")};
}

ChromeCommand readChromeCommand(const nlohmann::json& userInfo) {
    // For example, {"dark":false} reads as light from "main", while {} reads as dark.
    return {json::getBool(userInfo, "dark", true), json::getString(userInfo, "src", "main")};
}

platform::Appearance chromeAppearance(bool dark) { return dark ? platform::Appearance::Dark : platform::Appearance::Light; }

platform::Rgba chromeBackground(bool dark) {
    return dark ? platform::Rgba{0.07, 0.07, 0.08, 1} : platform::Rgba{0.97, 0.97, 0.97, 1};
}

}  // namespace kiv
