#pragma once
// Options every libcurl client of the shell sets the same way.
#include <curl/curl.h>

#include <chrono>

namespace kiv::http {

// The address, redirects followed between http and https addresses only, and no signals (the
// clients run on worker threads).
void setWebAddress(CURL* easy, const char* url, long maxRedirects);

// Fails after `idle` without a single byte (connecting or receiving), as the desktop's request
// time-out does, and after `total` in all.
void setTimeouts(CURL* easy, std::chrono::milliseconds idle, std::chrono::milliseconds total);

}  // namespace kiv::http
