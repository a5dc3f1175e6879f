#pragma once
// What the proxy writes back to the page: the site's status, type, final address and body, or
// a plain-text failure.
#include <string>
#include <string_view>

#include "server/memory_budget.h"

namespace kiv::http {

// How one forwarded request ended.
struct ProxyOutcome {
    bool transferFailed = false;
    std::string failure;  // readable description when transferFailed
    long status = 0;      // 0 when no HTTP answer arrived
    std::string contentType;
    std::string finalUrl;
    std::string body;
    MemoryBudget::Reservation bodyMemory;  // the body's share of the answers' allowance
};

// The reason phrase the proxy writes for a status code.
std::string_view proxyStatusText(long code);

// Writes the answer for a finished transfer; the caller closes the connection.
void writeProxyAnswer(int socket, const ProxyOutcome& outcome);

// The answer to a proxy request whose target cannot be used.
void writeBadProxyUrl(int socket);

}  // namespace kiv::http
