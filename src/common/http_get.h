#pragma once
// A blocking HTTP GET over libcurl for small documents (a manifest, an account answer). Call it
// from the work pool, never from the main thread.
#include <curl/curl.h>

#include <chrono>
#include <string>
#include <vector>

namespace kiv::http {

struct GetRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value" lines
    // With no byte at all for this long (connecting or receiving), the request fails.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds totalTimeout{std::chrono::seconds(120)};
    // A longer answer fails with CURLE_FILESIZE_EXCEEDED rather than filling memory.
    size_t maxBodyBytes = 16u << 20;
};

struct GetResponse {
    CURLcode code = CURLE_OK;  // anything else: the transfer failed, see osErrno
    long osErrno = 0;
    long status = 0;  // the final HTTP status after redirects; 0 when none came
    std::string body;
};

// Follows redirects between http and https addresses only.
GetResponse get(const GetRequest& request);

}  // namespace kiv::http
