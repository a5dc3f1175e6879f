#pragma once
// SHA-256 of a file, streamed: memory stays at one read buffer whatever the file's size.
#include <optional>
#include <string>

namespace kiv {

// 64 lower-case hexadecimal digits; none when the file cannot be opened or a read fails (a
// digest of the part read so far would be a wrong answer, not a shorter one).
std::optional<std::string> sha256OfFile(const std::string& path);

}  // namespace kiv
