/*
 * Plays the far end of a download over a real TCP connection, so that client code can meet slow,
 * broken or range-less answers. The constructor opens the listening socket and starts one thread,
 * which accepts a connection, reads and records the request and writes one answer before it
 * accepts the next. Tests steer it from their own thread: the behaviour, the body and the request
 * log sit behind one mutex, and an answer works on copies taken under that lock. Destruction wakes
 * the thread, joins it and then closes the socket.
 */
#pragma once
// A small HTTP/1.1 server on a real loopback socket that serves one archive the way pack servers
// do, and misbehaves on request: ignores Range, drops the connection part way, leaves out the
// length, trickles, or answers with an error page. Every connection is closed after one answer.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kiv::test {

class ArchiveServer {
public:
    struct Behaviour {
        bool honourRange = true;
        bool sendLength = true;
        std::string etag = "\"v1\"";
        std::string lastModified = "Tue, 01 Oct 2024 10:00:00 GMT";
        // Counted from the first body byte of that answer, not of the archive: with 100 here, an
        // answer resumed at byte 400 sends bytes 400 to 499. A value at or above the remaining
        // length drops nothing.
        int64_t dropAfterOnce = -1;  // the next answer ends abruptly after this many body bytes
        size_t chunkBytes = 64 * 1024;
        std::chrono::milliseconds chunkDelay{0};
        int errorStatus = 0;  // answer every request with this status and an HTML page
    };
    struct SeenRequest {
        std::string path;
        std::map<std::string, std::string> headers;  // lower-case names
        std::string header(const std::string& name) const {
            auto found = headers.find(name);
            return found == headers.end() ? "<absent>" : found->second;
        }
    };

    explicit ArchiveServer(std::string body) : body_(std::move(body)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the system picks a free one and getsockname reads it back; test
        // programs running side by side do not collide.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::listen(listener_, 16) != 0) {
            const int error = errno;
            if (listener_ >= 0) ::close(listener_);
            throw std::system_error(error, std::generic_category(), "archive server cannot listen");
        }
        port_ = ntohs(address.sin_port);
        // Started last, when the socket listens and the members are initialised, because serve
        // uses them at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~ArchiveServer() {
        // Set before the shutdown, which on Linux makes the blocked accept4 fail; the loop then
        // sees the flag and ends. Closing after the join keeps the descriptor from being reused
        // while the thread still waits on it.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    std::string url(const std::string& path = "/pack.zip") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Replaces the whole set, so fields the caller leaves out return to their defaults. An answer
    // already under way keeps its own copy.
    void setBehaviour(const Behaviour& behaviour) {
        std::lock_guard lock(mutex_);
        behaviour_ = behaviour;
    }
    void setBody(std::string body) {
        std::lock_guard lock(mutex_);
        body_ = std::move(body);
    }
    std::vector<SeenRequest> requests() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    void serve() {
        while (!stopping_) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            answer(client);
            ::close(client);
        }
    }

    static bool sendAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would
            // end the test program. A short send is continued with the rest.
            ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    void answer(int client) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            head.append(buffer, static_cast<size_t>(n));
        }
        SeenRequest request = parse(head);
        Behaviour behaviour;
        std::string body;
        {
            // The lock covers the copying but not the sending, so a trickling answer does not hold
            // up setBehaviour or requests. Clearing the drop here spends it on this request, even
            // if the answer turns out to be an error.
            std::lock_guard lock(mutex_);
            seen_.push_back(request);
            behaviour = behaviour_;
            behaviour_.dropAfterOnce = -1;
            body = body_;
        }
        // The query is cut off first, so /pack.zip?mirror=2 still gets the archive; other paths
        // get 404 whatever status was set.
        if (request.path.substr(0, request.path.find('?')) != "/pack.zip") behaviour.errorStatus = 404;
        if (behaviour.errorStatus) {
            const std::string page = "<html><body>error " + std::to_string(behaviour.errorStatus) + "</body></html>";
            std::string response = "HTTP/1.1 " + std::to_string(behaviour.errorStatus) +
                                   " Error\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
                                   "\r\nConnection: close\r\n\r\n" + page;
            sendAll(client, response.data(), response.size());
            return;
        }
        size_t from = 0;
        std::string status = "200 OK", extra;
        const std::string range = request.header("range");
        const std::string ifRange = request.header("if-range");
        // A validator that equals neither the ETag nor the date leads to a plain 200 with the
        // whole body.
        const bool validatorMatches =
            ifRange == "<absent>" || ifRange == behaviour.etag || ifRange == behaviour.lastModified;
        if (behaviour.honourRange && range.starts_with("bytes=") && validatorMatches) {
            // stoull stops at the dash, so bytes=400- gives 400. With a body of 1000 bytes the
            // answer then covers bytes 400-999/1000 and has a length of 600.
            from = std::stoull(range.substr(6));
            if (from >= body.size()) {
                std::string response = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                                       std::to_string(body.size()) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                sendAll(client, response.data(), response.size());
                return;
            }
            status = "206 Partial Content";
            extra = "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                    std::to_string(body.size()) + "\r\n";
        }
        std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: application/zip\r\nConnection: close\r\n" + extra;
        if (behaviour.sendLength) response += "Content-Length: " + std::to_string(body.size() - from) + "\r\n";
        if (!behaviour.etag.empty()) response += "ETag: " + behaviour.etag + "\r\n";
        if (!behaviour.lastModified.empty()) response += "Last-Modified: " + behaviour.lastModified + "\r\n";
        response += "\r\n";
        if (!sendAll(client, response.data(), response.size())) return;
        size_t sent = 0;
        const size_t total = body.size() - from;
        while (sent < total) {
            size_t piece = std::min(behaviour.chunkBytes, total - sent);
            // Earlier pieces ended at or below the limit, so the subtraction cannot go under zero.
            // With a limit of 100 and pieces of 64, the first goes out whole and the second is cut
            // to 36.
            if (behaviour.dropAfterOnce >= 0 && sent + piece > static_cast<size_t>(behaviour.dropAfterOnce)) {
                piece = static_cast<size_t>(behaviour.dropAfterOnce) - sent;
                sendAll(client, body.data() + from + sent, piece);
                ::shutdown(client, SHUT_RDWR);  // the connection drops half way
                return;
            }
            if (!sendAll(client, body.data() + from + sent, piece)) return;
            sent += piece;
            if (behaviour.chunkDelay.count() > 0) std::this_thread::sleep_for(behaviour.chunkDelay);
        }
    }

    static SeenRequest parse(const std::string& head) {
        SeenRequest request;
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        size_t space = first.find(' ');
        // In GET /pack.zip HTTP/1.1 the spaces are at 3 and 13, so nine characters from index 4
        // are taken.
        request.path = first.substr(space + 1, first.rfind(' ') - space - 1);
        size_t at = lineEnd + 2;
        while (at < head.size()) {
            size_t end = head.find("\r\n", at);
            if (end == std::string::npos || end == at) break;
            std::string line = head.substr(at, end - at);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                // HTTP header names ignore case; lower-casing them lets header() look up one fixed
                // spelling.
                std::transform(name.begin(), name.end(), name.begin(), ::tolower);
                size_t value = line.find_first_not_of(' ', colon + 1);
                request.headers[name] = value == std::string::npos ? "" : line.substr(value);
            }
            at = end + 2;
        }
        return request;
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    Behaviour behaviour_;
    std::string body_;
    std::vector<SeenRequest> seen_;
};

}  // namespace kiv::test
