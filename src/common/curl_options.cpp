/*
 * Sets the address, redirect and time-out options on a curl easy handle. Nothing is sent yet; the
 * caller performs the transfer.
 */
#include "common/curl_options.h"

#include <algorithm>

namespace kiv::http {

void setWebAddress(CURL* easy, const char* url, long maxRedirects) {
    curl_easy_setopt(easy, CURLOPT_URL, url);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
}

void setTimeouts(CURL* easy, std::chrono::milliseconds idle, std::chrono::milliseconds total) {
    const long idleMillis = static_cast<long>(idle.count());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, idleMillis);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Curl counts this time in whole seconds, so it is rounded up: 1500 ms gives 2. The minimum of
    // 1 matters because 0 would switch the idle check off.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, (idleMillis + 999) / 1000));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
}

}  // namespace kiv::http
