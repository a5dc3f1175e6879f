/*
 * Binds a loopback socket to the first candidate port that is free, announces it, and hands the
 * socket to an AcceptLoop that feeds a fixed pool of workers. The workers, connection limit and
 * body budget are created once and survive stop() and start(); only the accept loop and its
 * listener are replaced. serverPort_ is atomic and is zero whenever the server is not listening,
 * which is how baseURL() knows to return nothing.
 */
#include "server/kiv_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <filesystem>

#include "common/log.h"
#include "common/main_queue.h"
#include "common/notification_center.h"
#include "common/paths.h"
#include "common/unique_fd.h"
#include "server/accept_loop.h"
#include "server/connection_workers.h"
#include "server/memory_budget.h"
#include "server/port_memory.h"
#include "server/request_router.h"

namespace kiv {
namespace {

constexpr int kListenBacklog = 32;
constexpr unsigned kConnectionWorkers = 16;
// Open connections beyond this are closed at once; it bounds descriptors and buffered heads.
constexpr int kMaxOpenConnections = 256;
// Request bodies are held in memory: together they may take as much as one body may.
constexpr int64_t kBodiesInFlightBytes = http::kMaxBodyBytes;

bool bindLoopback(int fd, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Asks the system which port the socket has, which is the only way to learn it after binding to
// port 0.
uint16_t boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

}  // namespace

KivHttpServer::KivHttpServer(http::ProxySession& proxy, HttpServerTimeouts timeouts)
    : proxy_(proxy),
      timeouts_(timeouts),
      connectionLimit_(std::make_shared<http::ConnectionLimit>(kMaxOpenConnections)),
      bodies_(http::MemoryBudget::create(kBodiesInFlightBytes)),
      workers_(std::make_unique<http::ConnectionWorkers>(kConnectionWorkers, &http::serveConnection)) {}

// The accept loop has to end while the workers still exist, because it submits its unfinished
// requests to them.
KivHttpServer::~KivHttpServer() { closeListener(); }

void KivHttpServer::start() {
    logLine("[KivHttp] start() 进入");
    // Also resets the port to 0, so each early return below leaves the server reported as not
    // listening, and the local socket closes itself.
    closeListener();

    std::error_code ignored;
    importRoot_ = paths::importDir();
    std::filesystem::create_directories(importRoot_, ignored);
    if (webRoot_.empty()) webRoot_ = paths::join(paths::resourcesDir(), "www");

    // Non-blocking so the accept loop can drain the queue and never sleep inside accept().
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) {
        // Saved first, because building and writing the log line may change errno.
        int error = errno;
        logLine("[KivHttp] socket 失败 errno=" + std::to_string(error));
        return;
    }
    // Lets bind succeed while old connections on the port linger in TIME_WAIT, so a quick restart
    // can get the same port back.
    int one = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    const std::optional<uint16_t> remembered = http::readSavedPort();
    bool bound = false;
    // A failed bind leaves the socket unbound, so the same one serves for the next candidate. The
    // list ends with 0, for which the system picks a free port.
    for (uint16_t candidate : http::candidatePorts(remembered)) {
        if (bindLoopback(socket.get(), candidate)) {
            bound = true;
            break;
        }
        int error = errno;
        logLine("[KivHttp] bind 端口 " + std::to_string(candidate) + " 失败 errno=" + std::to_string(error));
    }
    if (!bound) {
        logLine("[KivHttp] 所有候选端口 bind 失败");
        return;
    }
    if (::listen(socket.get(), kListenBacklog) != 0) {
        int error = errno;
        logLine("[KivHttp] listen 失败 errno=" + std::to_string(error));
        return;
    }

    const uint16_t port = boundPort(socket.get());
    serverPort_ = port;
    // Written only on a change: the next launch tries this port first, which keeps the base URL
    // stable when the port is free.
    if (!remembered || *remembered != port) {
        http::savePort(port);
        logLine("[KivHttp] 端口由 " + (remembered ? std::to_string(*remembered) : std::string("无")) + " 变更为 " +
                std::to_string(port) + "，已记录");
    }
    logLine("[KivHttp] ready on 127.0.0.1:" + std::to_string(port));
    // The socket is listening by now, so clients that connect before the accept loop exists wait
    // in the kernel's queue.
    runOnMain([] { NotificationCenter::shared().post(kivHttpReady); });

    // Each start builds a new configuration. Jobs share ownership of the one they came with, so
    // requests from before a restart keep their own roots and port.
    auto config = std::make_shared<http::ServeConfig>();
    config->webRoot = webRoot_;
    config->importRoot = importRoot_;
    config->port = port;
    config->receiveTimeout = timeouts_.receive;
    config->sendTimeout = timeouts_.send;
    config->bodies = bodies_;
    config->proxy = &proxy_;
    acceptLoop_ = std::make_unique<http::AcceptLoop>(std::move(socket), std::move(config), *workers_, connectionLimit_);
}

void KivHttpServer::stop() { closeListener(); }

void KivHttpServer::closeListener() {
    // Joins the accept loop before the descriptor is closed, so its number cannot be reused
    // under a loop that is still running.
    acceptLoop_.reset();
    serverPort_ = 0;
}

std::optional<std::string> KivHttpServer::baseURL() const {
    uint16_t port = serverPort_.load();
    if (port == 0) return std::nullopt;
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

}  // namespace kiv
