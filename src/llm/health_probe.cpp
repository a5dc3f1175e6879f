/*
 * Sends a GET to a local server's /health address with one curl handle that is set up once and
 * reused for each check.
 */
#include "llm/health_probe.h"

#include <mutex>
#include <string>

namespace kiv::llm {
namespace {

// Claims the whole body as handled: a smaller count would make curl abort the transfer, and
// healthy() would then return false.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

HealthProbe::HealthProbe(int port, std::chrono::milliseconds requestTimeout) {
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    easy_.reset(curl_easy_init());
    if (!easy_) return;
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/health";
    CURL* e = easy_.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // A proxy from the environment must not stand between us and a local server.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(requestTimeout.count()));
    // Keeps curl from using signals for time-outs, which is unsuitable in a program with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard);
}

bool HealthProbe::healthy() {
    if (!easy_) return false;
    if (curl_easy_perform(easy_.get()) != CURLE_OK) return false;
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    // An answer such as 503 is still CURLE_OK for curl, so the status needs its own check.
    return status == 200;
}

}  // namespace kiv::llm
