#pragma once
// Helpers for the proxy tests: in-process upstream sites (cpp-httplib on 127.0.0.1) that record
// what reached them, and requests to the proxy as the kernel's page sends them.
#include <gio/gio.h>
#include <httplib.h>

#include <mutex>
#include <thread>
#include <vector>

#include "common/glib_ptr.h"
#include "server/proxy_url.h"
#include "server_test_support.h"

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

// An answer of bytes (which must outlive it) in pieces, without a Content-Length.
inline void sendChunked(httplib::Response& res, const std::string& bytes, const char* type) {
    res.set_chunked_content_provider(type, [&bytes](size_t offset, httplib::DataSink& sink) {
        if (offset >= bytes.size()) {
            sink.done();
            return true;
        }
        sink.write(bytes.data() + offset, std::min<size_t>(100000, bytes.size() - offset));
        return true;
    });
}

// As encodeURIComponent writes a query value.
inline std::string encodeComponent(const std::string& text) {
    return percentEncode(text, CharSet("-_.!~*'()"));
}

inline std::string base64(const std::string& bytes) {
    GCharPtr encoded(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return encoded.get();
}

inline std::string proxyPath(const std::string& targetUrl) { return "/__kiv_proxy?url=" + encodeComponent(targetUrl); }

inline std::string proxyPath(const std::string& targetUrl, const std::string& extraHeadersJson) {
    return proxyPath(targetUrl) + "&h=" + encodeComponent(base64(extraHeadersJson));
}

// One request to the proxy over a real socket; headerLines end with CR LF each.
inline Answer proxyRequest(uint16_t port, const std::string& method, const std::string& path,
                           const std::string& headerLines = "", const std::string& body = "",
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                          headerLines;
    if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    return parseAnswer(roundTrip(port, request, timeout));
}

inline std::string gzip(const std::string& bytes) {
    GObjectPtr<GZlibCompressor> compressor(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1));
    std::string out(bytes.size() + 1024, '\0');
    gsize read = 0;
    gsize written = 0;
    g_converter_convert(G_CONVERTER(compressor.get()), bytes.data(), bytes.size(), out.data(), out.size(),
                        G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
    out.resize(written);
    return out;
}

}  // namespace kiv::test
