#include "server/response_writer.h"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>


namespace kiv::http {

bool sendAll(int socket, std::string_view bytes, bool moreToFollow) {
    int flags = MSG_NOSIGNAL | (moreToFollow ? MSG_MORE : 0);
    while (!bytes.empty()) {
        ssize_t sent = ::send(socket, bytes.data(), bytes.size(), flags);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 1) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool sendFileRange(int socket, int file, int64_t offset, int64_t count) {
    off_t position = offset;
    while (count > 0) {
        constexpr int64_t kMaxChunk = 1 << 30;
        ssize_t sent = ::sendfile(socket, file, &position, static_cast<size_t>(count < kMaxChunk ? count : kMaxChunk));
        if (sent < 0 && errno == EINTR) continue;
        // 0 means the file shrank under us: the promised length can no longer be met.
        if (sent < 1) return false;
        count -= sent;
    }
    return true;
}

std::string responseHead(std::string_view status, std::string_view type, int64_t length,
                         std::span<const HeadLine> lines, std::span<const HeadLine> more) {
    std::string head;
    head.reserve(320);
    head.append("HTTP/1.1 ").append(status).append("\r\n");
    head.append("Content-Type: ").append(type).append("\r\n");
    head.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
    for (const HeadLine& line : lines) head.append(line.name).append(": ").append(line.value).append("\r\n");
    for (const HeadLine& line : more) head.append(line.name).append(": ").append(line.value).append("\r\n");
    head.append("Connection: close\r\n\r\n");
    return head;
}

std::string staticHead(std::string_view status, std::string_view type, int64_t length,
                       const std::optional<ContentRange>& range) {
    std::string rangeText;
    if (range) {
        rangeText = "bytes " + std::to_string(range->start) + "-" + std::to_string(range->end - 1) + "/" +
                    std::to_string(range->total);
    }
    const HeadLine lines[] = {{"Content-Range", rangeText},
                              {"Accept-Ranges", "bytes"},
                              {"Cache-Control", "no-cache"},
                              {"Access-Control-Allow-Origin", "*"}};
    return responseHead(status, type, length, std::span<const HeadLine>(lines).subspan(range ? 0 : 1));
}

void sendStaticText(int socket, std::string_view status, std::string_view text) {
    std::string answer = staticHead(status, "text/plain; charset=utf-8", static_cast<int64_t>(text.size()));
    answer.append(text);
    sendAll(socket, answer);
}

void sendRaw(int fd, const std::string& status, const std::string& type, const std::string& body,
             const std::map<std::string, std::string>& extra) {
    std::vector<HeadLine> extraLines;
    extraLines.reserve(extra.size());
    for (const auto& [name, value] : extra) extraLines.push_back({name, value});
    // The proxy answers from the kernel's own origin: a fetched page shown in a frame or opened
    // as a document must not run as the kernel (its storage, its bridge), nor be sniffed into
    // something that runs. fetch(), the way the kernel reads answers, ignores both lines.
    static constexpr HeadLine kProxyLines[] = {{"Cache-Control", "no-store"},
                                                       {"Access-Control-Allow-Origin", "*"},
                                                       {"Access-Control-Expose-Headers", "X-Kiv-Final-Url"},
                                                       {"Content-Security-Policy", "sandbox"},
                                                       {"X-Content-Type-Options", "nosniff"}};
    std::string head = responseHead(status, type, static_cast<int64_t>(body.size()), kProxyLines, extraLines);
    // Head and body leave as one byte stream; the body is not copied behind the head.
    if (!sendAll(fd, head, !body.empty())) return;
    sendAll(fd, body);
}

}  // namespace kiv::http
