#pragma once
// In-process web sites for tests (cpp-httplib on 127.0.0.1) that record what reached them. Test
// programs that include this link cpp-httplib.
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiv::test {

struct SeenRequest {
    std::string method;
    std::string target;  // as it arrived on the wire
    httplib::Headers headers;
    std::string body;

    size_t count(const std::string& name) const { return headers.count(name); }
    std::string header(const std::string& name) const {
        auto found = headers.find(name);
        return found == headers.end() ? std::string("<absent>") : found->second;
    }
};

// A site on an ephemeral loopback port. Routes go on `server` before start().
class Upstream {
public:
    Upstream() {
        server.new_task_queue = [] { return new httplib::ThreadPool(16); };
        // One request per connection: stop() would otherwise wait out idle keep-alive connections.
        server.set_keep_alive_max_count(1);
        server.set_socket_options([this](int socket) {
            httplib::default_socket_options(socket);
            listener_ = socket;
        });
    }
    ~Upstream() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }

    void start() {
        port_ = server.bind_to_any_port("127.0.0.1");
        // The library listens with a backlog of 5: a burst of connections beyond it would wait
        // for the client's SYN retry (1 s), which the parallel tests would read as queueing.
        ::listen(listener_, 64);
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }

    // A handler that records the request and answers 200 "ok".
    httplib::Server::Handler recorder() {
        return [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content("ok", "text/plain");
        };
    }
    void record(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.target, req.headers, req.body});
    }
    std::vector<SeenRequest> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    SeenRequest last() const {
        std::lock_guard lock(mutex_);
        return seen_.empty() ? SeenRequest{"<none>", "", {}, ""} : seen_.back();
    }

    httplib::Server server;

private:
    int port_ = 0;
    int listener_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
};

}  // namespace kiv::test
