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
}  // namespace http

class KivHttpServer {
public:
    static KivHttpServer& shared();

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

    static std::optional<uint16_t> readSavedPort();
    static void savePort(uint16_t port);

    // Request-text functions, over the head decoded as UTF-8.
    static std::string requestPath(const std::string& request);
    static std::string requestMethod(const std::string& request);
    static int64_t contentLength(const std::string& request);

    // Writes one complete response with the proxy's head layout; does not close fd.
    static void sendRaw(int fd, const std::string& status, const std::string& type, const std::string& body,
                        const std::map<std::string, std::string>& extra = {});

    // Tests shorten the 20 s receive and 30 s send time-outs; takes effect at the next start().
    void setTimeoutsForTesting(std::chrono::milliseconds receive, std::chrono::milliseconds send);

    KivHttpServer(const KivHttpServer&) = delete;
    KivHttpServer& operator=(const KivHttpServer&) = delete;

private:
    KivHttpServer();
    ~KivHttpServer();

    void closeListener();

    std::atomic<uint16_t> serverPort_{0};
    std::string webRoot_;
    std::string importRoot_;
    std::chrono::milliseconds receiveTimeout_;
    std::chrono::milliseconds sendTimeout_;
    std::shared_ptr<http::ConnectionLimit> connectionLimit_;
    std::shared_ptr<http::MemoryBudget> bodies_;
    std::unique_ptr<http::ConnectionWorkers> workers_;
    // Owns the listening socket while listening.
    std::unique_ptr<http::AcceptLoop> acceptLoop_;
};

}  // namespace kiv
