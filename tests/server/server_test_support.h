#pragma once
// Helpers for the server tests: a raw loopback client, answer parsing, and a fixture that runs
// a real server against temporary folders.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/files.h"
#include "common/paths.h"
#include "common/unique_fd.h"
#include "server/kiv_http_server.h"
#include "server/proxy_session.h"
#include "support/test_support.h"

namespace kiv::test {

using namespace std::chrono_literals;

// Server tests of different test programs (ctest runs cases as separate processes, possibly in
// parallel) take turns: they share the server's well-known ports.
class ServerPortsLock {
public:
    ServerPortsLock() : fd_(::open("/tmp/lanjuan-server-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_) ::flock(fd_.get(), LOCK_EX);
    }

private:
    UniqueFd fd_;
};

// A socket listening on 127.0.0.1:port, or an empty one when the port is taken. Like the server,
// it ignores connections of an earlier listener still in TIME_WAIT.
inline UniqueFd listenOn(uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
    if (::listen(fd.get(), 4) != 0) return {};
    return fd;
}

inline bool portIsFree(uint16_t port) { return static_cast<bool>(listenOn(port)); }

// One client connection with blocking writes and deadline-bound reads.
class RawClient {
public:
    explicit RawClient(uint16_t port, int receiveBuffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (receiveBuffer > 0) ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    bool connected() const { return connected_; }
    int fd() const { return fd_.get(); }

    bool send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Everything until the server closes, or what arrived when the time-out passed.
    std::string readAll(std::chrono::milliseconds timeout = 5s) {
        std::string out;
        closedByPeer_ = false;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return out;
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[65536];
            ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
            if (n <= 0) {
                closedByPeer_ = true;
                return out;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
    }
    // Whether the last readAll ended because the server closed the connection.
    bool closedByPeer() const { return closedByPeer_; }

private:
    UniqueFd fd_;
    bool connected_ = false;
    bool closedByPeer_ = false;
};

struct Answer {
    std::string raw;
    std::string statusLine;
    std::string head;  // up to and including the empty line
    std::map<std::string, std::string> headers;
    std::string body;
};

inline Answer parseAnswer(const std::string& raw) {
    Answer answer;
    answer.raw = raw;
    size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return answer;
    answer.head = raw.substr(0, end + 4);
    answer.body = raw.substr(end + 4);
    size_t lineEnd = raw.find("\r\n");
    answer.statusLine = raw.substr(0, lineEnd);
    size_t start = lineEnd + 2;
    while (start < end) {
        size_t next = raw.find("\r\n", start);
        std::string line = raw.substr(start, next - start);
        size_t colon = line.find(": ");
        if (colon != std::string::npos) answer.headers[line.substr(0, colon)] = line.substr(colon + 2);
        start = next + 2;
    }
    return answer;
}

// Sends raw bytes on a new connection and reads the whole answer.
inline std::string roundTrip(uint16_t port, const std::string& bytes, std::chrono::milliseconds timeout = 5s) {
    RawClient client(port);
    if (!client.connected()) return "<not connected>";
    client.send(bytes);
    return client.readAll(timeout);
}

// A GET as the kernel's own page sends it.
inline std::string getRequest(uint16_t port, const std::string& target, const std::string& extraHeaders = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extraHeaders + "\r\n";
}

inline Answer get(uint16_t port, const std::string& target, const std::string& extraHeaders = "") {
    return parseAnswer(roundTrip(port, getRequest(port, target, extraHeaders)));
}

// The resources folder of the whole test program, shared by the servers of its tests.
inline const TempDir& testResources() {
    static TempDir resources;
    return resources;
}

inline std::string webFile(const std::string& name, const std::string& content) {
    return testResources().write("www/" + name, content);
}

// Runs a server of its own, with a proxy of its own, in a fresh application data folder. By
// default a free port is remembered, so the test does not depend on the well-known ports being
// free.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        paths::overrideResourcesDir(testResources().path());
        paths::overrideAppDataDir(appData.path());
        if (rememberFreePort()) files::writeAtomic(appData.file(".http-port"), std::to_string(freeLoopbackPort()));
        makeServer({});
        if (startServer()) {
            server().start();
            ASSERT_NE(server().port(), 0);
        }
    }

    void TearDown() override {
        server_.reset();
        proxy_.reset();
        paths::overrideAppDataDir("");
    }

    // Replaces the server and its proxy by ones whose proxy has these time-outs, listening.
    void restartServer(http::ProxyTimeouts proxyTimeouts) {
        makeServer(proxyTimeouts);
        server().start();
        ASSERT_NE(server().port(), 0);
    }

    virtual bool rememberFreePort() const { return true; }
    virtual bool startServer() const { return true; }
    virtual std::chrono::milliseconds receiveTimeout() const { return 2s; }
    virtual std::chrono::milliseconds sendTimeout() const { return 2s; }

    KivHttpServer& server() { return *server_; }
    uint16_t port() const { return server_->port(); }
    http::ProxySession& proxy() { return *proxy_; }

    ServerPortsLock lock;
    TempDir appData;

private:
    void makeServer(http::ProxyTimeouts proxyTimeouts) {
        server_.reset();  // before its proxy
        proxy_ = std::make_unique<http::ProxySession>(net::systemNetworkPresence(), proxyTimeouts);
        server_ = std::make_unique<KivHttpServer>(*proxy_, HttpServerTimeouts{receiveTimeout(), sendTimeout()});
    }

    std::unique_ptr<http::ProxySession> proxy_;
    std::unique_ptr<KivHttpServer> server_;
};

}  // namespace kiv::test
