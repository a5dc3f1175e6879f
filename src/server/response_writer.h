#pragma once
// Writing answers on a blocking socket whose send time-out is set. A failed or timed-out send
// ends the answer silently; the connection's owner closes it as usual.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv::http {

// Sends every byte; false when a send fails or times out. With moreToFollow the bytes are held
// back for the next write, so a head and a small body leave in one segment.
bool sendAll(int socket, std::string_view bytes, bool moreToFollow = false);

// Sends count bytes of file from offset without reading them into memory.
bool sendFileRange(int socket, int file, int64_t offset, int64_t count);

struct ContentRange {
    int64_t start;  // first byte
    int64_t end;    // one past the last byte
    int64_t total;  // length of the whole file
};

struct HeadLine {
    std::string_view name;
    std::string_view value;
};

// Every answer's head: the status line, Content-Type, Content-Length, the given lines, and
// "Connection: close" (one request per connection) with the empty line.
std::string responseHead(std::string_view status, std::string_view type, int64_t length,
                         std::span<const HeadLine> lines, std::span<const HeadLine> more = {});

// The head of a static answer (files, 404, 403).
std::string staticHead(std::string_view status, std::string_view type, int64_t length,
                       const std::optional<ContentRange>& range = std::nullopt);

// A complete static answer with a short plain-text body.
void sendStaticText(int socket, std::string_view status, std::string_view text);

// One complete answer of the proxy, with its head lines (no caching, open to every origin,
// sandboxed, not sniffed) and the extra ones; does not close fd.
void sendRaw(int fd, const std::string& status, const std::string& type, const std::string& body,
             const std::map<std::string, std::string>& extra = {});

}  // namespace kiv::http
