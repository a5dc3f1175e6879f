#pragma once
// The browser pane's diagnostic file: one line per entry, the UTC time, a space and the message.
#include <string>

namespace kiv {

inline constexpr const char* kBrowserLogPath = "/tmp/kiv-browser.log";

// "2026-12-14 01:02:03 +0000 message\n" for the current time.
std::string browserLogLine(const std::string& message);

// Appends the line to the file. The folder is shared with every account on the machine, so
// the file is only written when it is a regular file of this user reached without a symbolic
// link (created 0600 when missing); otherwise, and on any error, nothing is written.
void appendBrowserLog(const std::string& path, const std::string& message);

}  // namespace kiv
