#include "server/proxy_session.h"

#include <strings.h>

#include <algorithm>

#include "common/curl_error_text.h"
#include "common/curl_options.h"
#include "common/settings.h"

namespace kiv::http {
namespace {

constexpr long kMaxConnectionsPerHost = 8;
constexpr unsigned kAnswerWriters = 8;
constexpr long kMaxRedirects = 16;
constexpr long kReceiveBufferBytes = 128 * 1024;
// Answers in flight together may hold this many times the cap of one.
constexpr int64_t kAnswersInFlightPerCap = 2;

struct BodySink {
    CURL* easy;
    AnswerBody body;
};

size_t appendBody(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<BodySink*>(target);
    curl_off_t announced = -1;
    curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // Anything but the count handed in ends the transfer with CURLE_WRITE_ERROR.
    return sink->body.append({data, size * count}, announced) ? size * count : 0;
}

void setMethodAndBody(CURL* easy, const ProxyRequest& request) {
    const std::string& method = request.method;
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        return;
    }
    if (method == "POST" || !request.body.empty()) {
        // Set for an empty POST too: without it curl would read the body from standard input.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (method != "POST" && (method != "GET" || !request.body.empty())) {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

// The page's fields as curl header lines. curl's own defaults that the page did not ask for
// are removed: a form Content-Type for bodies and "Expect: 100-continue" for large ones.
curl_slist* headerList(CURL* easy, const ProxyRequest& request) {
    curl_slist* list = nullptr;
    auto append = [&list](const std::string& line) {
        if (curl_slist* longer = curl_slist_append(list, line.c_str())) list = longer;
    };
    for (const auto& field : request.headers.fields()) {
        if (strcasecmp(field.name.c_str(), "Cookie") == 0) {
            // Joined with the stored cookies into one Cookie line, not sent as a second one.
            curl_easy_setopt(easy, CURLOPT_COOKIE, field.value.c_str());
            continue;
        }
        // "Name:" would remove the field; "Name;" sends it empty.
        append(field.value.empty() ? field.name + ";" : field.name + ": " + field.value);
    }
    if (!request.headers.find("Expect")) append("Expect:");
    if (!request.headers.find("Content-Type")) append("Content-Type:");
    return list;
}

ProxyOutcome failedOutcome(CURLcode code, long osErrno, const net::NetworkPresence& networkAvailable) {
    ProxyOutcome outcome;
    outcome.transferFailed = true;
    outcome.failure = describeTransferError(code, osErrno, networkAvailable);
    return outcome;
}

}  // namespace

struct ProxySession::Transfer {
    Connection connection;
    ProxyRequest request;
    CurlEasy easy;
    CurlSlist headers;
    std::optional<BodySink> sink;
};

ProxySession::ProxySession(net::NetworkPresence networkAvailable, ProxyTimeouts timeouts)
    : networkAvailable_(std::move(networkAvailable)),
      share_(makeCurlShare()),
      timeouts_(timeouts),
      answers_(MemoryBudget::create(kAnswersInFlightPerCap * kDefaultMaxAnswerBytes)),
      writers_(kAnswerWriters),
      // Further transfers to a busy host wait in the multi handle's queue; they do not fail.
      loop_([](CURLM* multi) { curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost); }) {
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

ProxySession::~ProxySession() = default;

void ProxySession::send(Connection connection, ProxyRequest request) {
    auto transfer = std::make_shared<Transfer>();
    transfer->connection = std::move(connection);
    transfer->request = std::move(request);
    loop_.add([this, transfer] { return start(*transfer); },
              [this, transfer](CURLcode result) { finish(*transfer, result); });
}

CURL* ProxySession::start(Transfer& transfer) {
    transfer.easy.reset(curl_easy_init());
    CURL* easy = transfer.easy.get();
    const ProxyRequest& request = transfer.request;
    if (!easy) return nullptr;
    setWebAddress(easy, request.url.c_str(), kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_SHARE, share_.get());
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // turns the (shared, in-memory) cookie engine on
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);  // fewer, larger reads for big books
    // Read for every transfer, so a changed setting holds from the next request on.
    const int64_t cap = maxAnswerBytes(Settings::shared().get(kMaxAnswerBytesKey));
    answers_->setLimit(kAnswersInFlightPerCap * cap);
    transfer.sink.emplace(BodySink{easy, AnswerBody(cap, std::move(*answers_->reserve(0)))});
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &*transfer.sink);

    setTimeouts(easy, timeouts_.idle, timeouts_.total);

    setMethodAndBody(easy, request);
    transfer.headers.reset(headerList(easy, request));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers.get());
    return easy;
}

void ProxySession::finish(Transfer& transfer, CURLcode result) {
    CURL* easy = transfer.easy.get();
    ProxyOutcome outcome;
    if (transfer.sink && transfer.sink->body.overflow() != AnswerBody::Overflow::None) {
        outcome.transferFailed = true;
        outcome.failure = transfer.sink->body.overflowText();
    } else if (result != CURLE_OK || !easy || !transfer.sink) {
        long osErrno = 0;
        if (easy) curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        outcome = failedOutcome(result, osErrno, networkAvailable_);
    } else {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.status);
        char* type = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
        if (type) outcome.contentType = type;
        char* finalUrl = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &finalUrl);
        if (finalUrl) outcome.finalUrl = finalUrl;
        outcome.body = transfer.sink->body.takeBytes();
        outcome.bodyMemory = transfer.sink->body.takeMemory();
    }
    write(transfer, std::move(outcome));
}

void ProxySession::write(Transfer& transfer, ProxyOutcome outcome) {
    transfer.easy.reset();
    transfer.headers.reset();
    transfer.sink.reset();  // what the body still holds of the allowance goes with it
    // WorkPool tasks are copyable functions; the move-only parts travel in a shared holder.
    auto job = std::make_shared<std::pair<Connection, ProxyOutcome>>(std::move(transfer.connection), std::move(outcome));
    writers_.submit(
        [job] {
            writeProxyAnswer(job->first.fd(), job->second);
            job->first.close();
            job->second = ProxyOutcome();  // the body and its share of the allowance go now
        },
        Priority::UserInitiated);
}

}  // namespace kiv::http
