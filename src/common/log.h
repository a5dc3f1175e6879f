#pragma once
// One line per entry on standard error. Each line is written with a single write(2),
// so lines from different threads never interleave.
#include <functional>
#include <string>
#include <string_view>

namespace kiv {

void logLine(std::string_view line);

// Tests capture the log through a sink; nullptr restores standard error.
using LogSink = std::function<void(std::string_view)>;
void setLogSink(LogSink sink);

}  // namespace kiv
