/*
 * Builds the ordered list of ports to try and keeps the last bound one as decimal text in a small
 * file.
 */
#include "server/port_memory.h"

#include <algorithm>
#include <string_view>

#include "common/files.h"
#include "common/paths.h"
#include "common/trim.h"

namespace kiv::http {
namespace {

constexpr uint16_t kWellKnownPorts[] = {49597, 49598, 49599};

// Accepts one leading plus sign and up to five digits. The length cap keeps the sum at 99999 or
// less, so it cannot overflow before the range check; 70000 is refused there.
std::optional<uint16_t> parsePort(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace

std::vector<uint16_t> candidatePorts(std::optional<uint16_t> remembered) {
    std::vector<uint16_t> ports;
    if (remembered && *remembered >= 1025) ports.push_back(*remembered);
    for (uint16_t port : kWellKnownPorts) {
        // Avoids trying a port twice: a remembered 49598 gives 49598, 49597, 49599, 0.
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    }
    ports.push_back(0);
    return ports;
}

std::string portFilePath() { return paths::join(paths::appDataDir(), ".http-port"); }

std::optional<uint16_t> readSavedPort() {
    auto text = files::read(portFilePath());
    if (!text) return std::nullopt;
    auto port = parsePort(trimWhitespace(*text));
    // Matches the bound in candidatePorts(): an unreadable, malformed or low value counts as
    // nothing remembered.
    if (!port || *port <= 1024) return std::nullopt;
    return port;
}

void savePort(uint16_t port) { files::writeAtomic(portFilePath(), std::to_string(port)); }

}  // namespace kiv::http
