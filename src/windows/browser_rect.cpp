/*
 * Works out the pane's frame in whole points, from the kernel's rectangle or, failing that, from
 * the content size. Both calculations keep no state and leave it to the caller to choose between
 * them.
 */
#include "windows/browser_rect.h"

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

constexpr double kTopBand = 24;
constexpr double kSmallest = 8;

double member(const nlohmann::json& rect, const char* key) {
    auto it = rect.find(key);
    return it != rect.end() && it->is_number() ? it->get<double>() : 0;
}

// Halves round away from zero: 10.5 becomes 11.
int points(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

std::optional<platform::Frame> paneFrameForRect(const nlohmann::json& command) {
    if (!command.is_object()) return std::nullopt;
    auto rect = command.find("rect");
    if (rect == command.end() || !rect->is_object()) return std::nullopt;
    // For x 10, y 50, w 800, h 600 the frame is (10, 74, 800, 576). With h 30 only 6 points remain
    // below the band, so there is none.
    const double x = member(*rect, "x"), y = member(*rect, "y");
    const double width = std::max(member(*rect, "w"), 1.0);
    const double height = std::max(member(*rect, "h") - kTopBand, 1.0);
    if (width < kSmallest || height < kSmallest) return std::nullopt;
    return platform::Frame{points(x), points(y + kTopBand), points(width), points(height)};
}

platform::Frame fallbackPaneFrame(std::optional<std::pair<int, int>> contentSize) {
    if (!contentSize) return {0, 0, 900, 600};
    const auto [contentWidth, contentHeight] = *contentSize;
    const int width = std::max(contentWidth, 240);
    const int height = std::max(contentHeight - 160, 160);
    // A content height of 700 gives height 540 at y 160; a height of 100 gives 160 at y -60,
    // reaching above the content.
    return {0, contentHeight - height, width, height};
}

std::string frameText(const platform::Frame& frame) {
    // Appended piece by piece: GCC 12 at -O3 takes a chain of + on to_string for an overlapping copy.
    std::string text = "(";
    for (int value : {frame.x, frame.y, frame.width, frame.height}) {
        if (text.size() > 1) text += ", ";
        text += std::to_string(value);
    }
    return text + ")";
}

}  // namespace kiv
