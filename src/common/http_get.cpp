/*
 * Performs one GET on a fresh curl handle and collects the answer in memory. Curl hands the body
 * over piece by piece to a callback that enforces the size limit; the result code, HTTP status and
 * socket error are read from the handle before it is freed.
 */
#include "common/http_get.h"

#include "common/curl_handles.h"
#include "common/curl_options.h"

namespace kiv::http {
namespace {

constexpr long kMaxRedirects = 10;

struct BodySink {
    std::string* body;
    size_t limit;
    bool overflow = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<BodySink*>(target);
    const size_t bytes = size * count;
    // Checked before appending, so the body never grows past the limit; an answer of exactly the
    // limit still passes. Returning fewer bytes than were offered makes curl stop the transfer.
    if (sink->body->size() + bytes > sink->limit) {
        sink->overflow = true;
        return 0;
    }
    sink->body->append(data, bytes);
    return bytes;
}

}  // namespace

GetResponse get(const GetRequest& request) {
    // A function-local static, so the set-up runs once even when several threads make their first
    // request together.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    GetResponse response;
    CurlEasy easy(curl_easy_init());
    if (initialised != CURLE_OK || !easy) {
        response.code = CURLE_OUT_OF_MEMORY;
        return response;
    }
    CURL* handle = easy.get();
    CurlSlist headers;
    for (const std::string& line : request.headers) appendLine(headers, line.c_str());
    BodySink sink{&response.body, request.maxBodyBytes};
    setWebAddress(handle, request.url.c_str(), kMaxRedirects);
    setTimeouts(handle, request.idleTimeout, request.totalTimeout);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    response.code = curl_easy_perform(handle);
    // Curl itself reports only a write error here, which would hide the real cause.
    if (sink.overflow) response.code = CURLE_FILESIZE_EXCEEDED;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    // An HTTP error such as 404 is still CURLE_OK and keeps its body; callers must check the
    // status too. After a failed transfer the partial body is dropped, though the status may be
    // set.
    if (response.code != CURLE_OK) {
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &response.osErrno);
        response.body.clear();
    }
    return response;
}

}  // namespace kiv::http
