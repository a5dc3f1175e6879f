#include "server/proxy_session.h"

#include <strings.h>

#include <algorithm>

#include "common/curl_error_text.h"
#include "common/curl_handles.h"
#include "common/settings.h"

namespace kiv::http {
namespace {

constexpr long kMaxConnectionsPerHost = 8;
constexpr unsigned kAnswerWriters = 8;
constexpr long kMaxRedirects = 16;
constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr auto kTotalTimeout = std::chrono::seconds(60);
constexpr int kPollMillis = 1000;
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

ProxyOutcome failedOutcome(CURLcode code, long osErrno = 0) {
    ProxyOutcome outcome;
    outcome.transferFailed = true;
    outcome.failure = describeTransferError(code, osErrno);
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

ProxySession& ProxySession::shared() {
    // Never destroyed: answers may still be in flight while the process exits.
    static auto* session = new ProxySession();
    return *session;
}

ProxySession::ProxySession()
    : timeouts_{kIdleTimeout, kTotalTimeout},
      answers_(MemoryBudget::create(kAnswersInFlightPerCap * kDefaultMaxAnswerBytes)),
      writers_(kAnswerWriters) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    // Further transfers to a busy host wait in the multi handle's queue; they do not fail.
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    thread_ = std::thread([this] { run(); });
}

ProxySession::~ProxySession() = default;

void ProxySession::send(Connection connection, ProxyRequest request) {
    auto transfer = std::make_unique<Transfer>();
    transfer->connection = std::move(connection);
    transfer->request = std::move(request);
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi_);
}

void ProxySession::setTimeoutsForTesting(std::chrono::milliseconds idle, std::chrono::milliseconds total) {
    std::lock_guard lock(mutex_);
    timeouts_ = {idle, total};
}

void ProxySession::run() {
    for (;;) {
        startWaiting();
        int running = 0;
        curl_multi_perform(multi_, &running);
        finishDone();
        curl_multi_poll(multi_, nullptr, 0, kPollMillis, nullptr);
    }
}

void ProxySession::startWaiting() {
    std::deque<std::unique_ptr<Transfer>> arrived;
    Timeouts timeouts;
    {
        std::lock_guard lock(mutex_);
        arrived.swap(waiting_);
        timeouts = timeouts_;
    }
    for (auto& transfer : arrived) start(std::move(transfer), timeouts);
}

void ProxySession::start(std::unique_ptr<Transfer> transfer, const Timeouts& timeouts) {
    transfer->easy.reset(curl_easy_init());
    CURL* easy = transfer->easy.get();
    const ProxyRequest& request = transfer->request;
    if (!easy) {
        write(std::move(transfer), failedOutcome(CURLE_OUT_OF_MEMORY));
        return;
    }
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // turns the (shared, in-memory) cookie engine on
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);  // fewer, larger reads for big books
    // Read for every transfer, so a changed setting holds from the next request on.
    const int64_t cap = maxAnswerBytes(Settings::shared().get(kMaxAnswerBytesKey));
    answers_->setLimit(kAnswersInFlightPerCap * cap);
    transfer->sink.emplace(BodySink{easy, AnswerBody(cap, std::move(*answers_->reserve(0)))});
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &*transfer->sink);

    // Idle: nothing at all for the whole period, while connecting or while transferring.
    const long idleMillis = static_cast<long>(timeouts.idle.count());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, idleMillis);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, (idleMillis + 999) / 1000));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total.count()));

    setMethodAndBody(easy, request);
    transfer->headers.reset(headerList(easy, request));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers.get());

    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        write(std::move(transfer), failedOutcome(CURLE_OUT_OF_MEMORY));
        return;
    }
    running_.emplace(easy, std::move(transfer));
}

void ProxySession::finishDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        auto found = running_.find(easy);
        if (found == running_.end()) continue;
        std::unique_ptr<Transfer> transfer = std::move(found->second);
        running_.erase(found);
        curl_multi_remove_handle(multi_, easy);

        ProxyOutcome outcome;
        AnswerBody& body = transfer->sink->body;
        if (body.overflow() != AnswerBody::Overflow::None) {
            outcome.transferFailed = true;
            outcome.failure = body.overflowText();
        } else if (result != CURLE_OK) {
            long osErrno = 0;
            curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
            outcome = failedOutcome(result, osErrno);
        } else {
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.status);
            char* type = nullptr;
            curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
            if (type) outcome.contentType = type;
            char* finalUrl = nullptr;
            curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &finalUrl);
            if (finalUrl) outcome.finalUrl = finalUrl;
            outcome.body = body.takeBytes();
            outcome.bodyMemory = body.takeMemory();
        }
        write(std::move(transfer), std::move(outcome));
    }
}

void ProxySession::write(std::unique_ptr<Transfer> transfer, ProxyOutcome outcome) {
    transfer->easy.reset();
    transfer->headers.reset();
    // WorkPool tasks are copyable functions; the move-only parts travel in a shared holder.
    auto job = std::make_shared<std::pair<Connection, ProxyOutcome>>(std::move(transfer->connection), std::move(outcome));
    writers_.submit(
        [job] {
            writeProxyAnswer(job->first.fd(), job->second);
            job->first.close();
            job->second = ProxyOutcome();  // the body and its share of the allowance go now
        },
        Priority::UserInitiated);
}

}  // namespace kiv::http
