#pragma once
// The ports the listener tries, and the file that remembers the last one bound.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::http {

// The remembered port first, then 49597, 49598, 49599, then 0 (the system's choice).
std::vector<uint16_t> candidatePorts(std::optional<uint16_t> remembered);

// ".http-port" in the application data folder, which is created on the way.
std::string portFilePath();

// The remembered port: decimal digits above 1024, else none.
std::optional<uint16_t> readSavedPort();
void savePort(uint16_t port);

}  // namespace kiv::http
