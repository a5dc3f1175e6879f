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
#include "support/http_site.h"

namespace kiv::test {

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
