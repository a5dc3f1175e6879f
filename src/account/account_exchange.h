#pragma once
// One request to the account service and the answer it got, as the session moves them.
#include <curl/curl.h>

#include <optional>
#include <string>

namespace kiv {

struct AccountExchange {
    std::string url;                  // absolute
    std::string method;               // "GET", "POST" or "DELETE"
    std::optional<std::string> body;  // JSON text; sent with "Content-Type: application/json"
};

struct AccountAnswer {
    CURLcode transfer = CURLE_OK;  // anything else: no usable answer came
    long osErrno = 0;              // the socket error behind a failed transfer, 0 when none
    long status = 0;               // 0 when the answer was not HTTP
    std::string body;
};

}  // namespace kiv
