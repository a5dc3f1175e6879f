// The engine's two written forms of an origin: the binary origin file and the file-name form.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "common/glib_ptr.h"
#include "common/paths.h"
#include "common/unique_fd.h"
#include "common/url.h"
#include "storage/kiv_storage.h"

namespace kiv::KivStorage {
namespace {

// A real origin file is some dozens of bytes (hosts have at most 253); the rest of a larger
// one is never read, so a corrupt file cannot make the snapshot allocate much.
constexpr size_t kOriginFileReadLimit = 64 * 1024;

std::string repairedUtf8(std::string_view bytes) {
    GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    return valid ? valid.get() : "";
}

uint32_t readU32(std::string_view bytes, size_t pos) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[pos])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[pos + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[pos + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[pos + 3])) << 24;
}

// A length, a flag byte and that many bytes of text at pos; pos moves past them.
std::optional<std::string> readText(std::string_view bytes, size_t& pos) {
    if (bytes.size() - pos < 4) return std::nullopt;
    uint32_t length = readU32(bytes, pos);
    pos += 4;
    if (bytes.size() - pos < 1) return std::nullopt;
    pos += 1;
    if (length > bytes.size() - pos) return std::nullopt;
    std::string text = repairedUtf8(bytes.substr(pos, length));
    pos += length;
    return text;
}

}  // namespace

std::optional<Origin> parseOrigin(std::string_view bytes) {
    if (bytes.size() <= 7) return std::nullopt;
    size_t pos = 0;
    auto scheme = readText(bytes, pos);
    if (!scheme) return std::nullopt;
    auto host = readText(bytes, pos);
    if (!host) return std::nullopt;
    if (pos >= bytes.size()) return std::nullopt;
    Origin origin{*scheme, *host, 0};
    if (bytes[pos] != 1) return origin;
    // A port announced but cut off is a truncated file, not an origin without a port.
    if (bytes.size() - pos < 3) return std::nullopt;
    origin.port = static_cast<uint16_t>(static_cast<unsigned char>(bytes[pos + 1]) |
                                        static_cast<unsigned char>(bytes[pos + 2]) << 8);
    return origin;
}

std::optional<Origin> readOrigin(const std::string& folder) {
    UniqueFd fd(::open(paths::join(folder, "origin").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::nullopt;
    std::string bytes(kOriginFileReadLimit, '\0');
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    bytes.resize(filled);
    return parseOrigin(bytes);
}

std::optional<Origin> originFromIdentifier(std::string_view identifier) {
    size_t first = identifier.find('_');
    size_t last = identifier.rfind('_');
    if (first == std::string_view::npos || first == 0 || last == first) return std::nullopt;
    std::string_view digits = identifier.substr(last + 1);
    unsigned port = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || port > 65535)
        return std::nullopt;
    return Origin{std::string(identifier.substr(0, first)),
                  percentDecodeLenient(identifier.substr(first + 1, last - first - 1)), static_cast<uint16_t>(port)};
}

std::string originText(const Origin& origin) {
    // Appended piece by piece: GCC 12's -Wrestrict misfires on a chain of operator+ here.
    std::string text = origin.scheme;
    text.append("://").append(origin.host);
    if (origin.port != 0) text.append(":").append(std::to_string(origin.port));
    return text;
}

std::string originLabel(const Origin& origin) {
    if (origin.host.empty()) return origin.scheme + "://";
    if (origin.port == 0) return origin.host;
    return origin.host + ":" + std::to_string(origin.port);
}

}  // namespace kiv::KivStorage
