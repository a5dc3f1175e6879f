#pragma once
// The local HTTP server on 127.0.0.1 that serves the kernel, imported books and the proxy.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kiv {

namespace http {
class AcceptLoop;
class ConnectionLimit;
class ConnectionWorkers;
class MemoryBudget;
class ProxySession;
}  // namespace http

// How long a connection may keep the server waiting for a request, and for reading its answer.
struct HttpServerTimeouts {
    std::chrono::milliseconds receive{std::chrono::seconds(20)};
    std::chrono::milliseconds send{std::chrono::seconds(30)};
};

class KivHttpServer {
public:
    // Proxied requests go to `proxy`, which outlives the server.
    explicit KivHttpServer(http::ProxySession& proxy, HttpServerTimeouts timeouts = {});
    ~KivHttpServer();

    // Opens the listener on the first free candidate port and starts accepting. A second call
    // closes the current listener first. Main thread.
    void start();
    // Closes the listener; connections already accepted are served to the end. Main thread.
    void stop();

    uint16_t port() const { return serverPort_.load(); }
    // "http://127.0.0.1:<port>/", or empty while not listening.
    std::optional<std::string> baseURL() const;

    // Main thread: start() writes them there.
    const std::string& webRoot() const { return webRoot_; }
    const std::string& importRoot() const { return importRoot_; }

    KivHttpServer(const KivHttpServer&) = delete;
    KivHttpServer& operator=(const KivHttpServer&) = delete;

private:
    void closeListener();

    std::atomic<uint16_t> serverPort_{0};
    std::string webRoot_;
    std::string importRoot_;
    http::ProxySession& proxy_;
    const HttpServerTimeouts timeouts_;
    std::shared_ptr<http::ConnectionLimit> connectionLimit_;
    std::shared_ptr<http::MemoryBudget> bodies_;
    std::unique_ptr<http::ConnectionWorkers> workers_;
    // Owns the listening socket while listening.
    std::unique_ptr<http::AcceptLoop> acceptLoop_;
};

}  // namespace kiv
