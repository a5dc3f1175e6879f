#pragma once
// Where the browser pane goes: the rectangle the kernel reserves for it, in page points from the
// top-left corner of the main web view, less a band of 24 points at its top where the kernel
// keeps its own toolbar.
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/shell_window.h"

namespace kiv {

// The pane's frame for a command's "rect" (members "x", "y", "w", "h"; a missing or non-number
// member is 0); none when there is no "rect" object or the frame would be smaller than 8 × 8.
std::optional<platform::Frame> paneFrameForRect(const nlohmann::json& command);

// A frame that keeps a pane visible until the kernel reports its rectangle: at the bottom-left
// corner, as wide as the content (at least 240) and 160 lower (at least 160); 900 × 600 without
// a content view.
platform::Frame fallbackPaneFrame(std::optional<std::pair<int, int>> contentSize);

// "(x, y, width, height)", as the browser log writes a frame.
std::string frameText(const platform::Frame& frame);

}  // namespace kiv
