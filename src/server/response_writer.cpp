#include "server/response_writer.h"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>

#include "server/kiv_http_server.h"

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

std::string staticHead(std::string_view status, std::string_view type, int64_t length,
                       const std::optional<ContentRange>& range) {
    std::string head;
    head.reserve(256);
    head.append("HTTP/1.1 ").append(status).append("\r\n");
    head.append("Content-Type: ").append(type).append("\r\n");
    head.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
    if (range) {
        head.append("Content-Range: bytes ")
            .append(std::to_string(range->start))
            .append("-")
            .append(std::to_string(range->end - 1))
            .append("/")
            .append(std::to_string(range->total))
            .append("\r\n");
    }
    head.append(
        "Accept-Ranges: bytes\r\n"
        "Cache-Control: no-cache\r\n"
        "Access-Control-Allow-Origin: *\r\n"
        "Connection: close\r\n\r\n");
    return head;
}

void sendStaticText(int socket, std::string_view status, std::string_view text) {
    std::string answer = staticHead(status, "text/plain; charset=utf-8", static_cast<int64_t>(text.size()));
    answer.append(text);
    sendAll(socket, answer);
}

}  // namespace kiv::http

namespace kiv {

void KivHttpServer::sendRaw(int fd, const std::string& status, const std::string& type, const std::string& body,
                            const std::map<std::string, std::string>& extra) {
    std::string head;
    head.reserve(256);
    head.append("HTTP/1.1 ").append(status).append("\r\n");
    head.append("Content-Type: ").append(type).append("\r\n");
    head.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    head.append(
        "Cache-Control: no-store\r\n"
        "Access-Control-Allow-Origin: *\r\n"
        "Access-Control-Expose-Headers: X-Kiv-Final-Url\r\n");
    for (const auto& [name, value] : extra) head.append(name).append(": ").append(value).append("\r\n");
    head.append("Connection: close\r\n\r\n");
    // Head and body leave as one byte stream; the body is not copied behind the head.
    if (!http::sendAll(fd, head, !body.empty())) return;
    http::sendAll(fd, body);
}

}  // namespace kiv
