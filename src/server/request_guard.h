#pragma once
// Only the kernel's own pages may use the server: a page of another site could otherwise read
// the user's books through the browser (cross-site requests) or reach the server under a name
// it controls (DNS rebinding).
#include <cstdint>
#include <string_view>

namespace kiv::http {

// True when the Host header is exactly "127.0.0.1:<port>" or "localhost:<port>", every Origin
// header names one of those two origins over http, and no Sec-Fetch-Site header says
// "cross-site" or "same-site".
bool isOwnOriginRequest(std::string_view request, uint16_t port);

}  // namespace kiv::http
