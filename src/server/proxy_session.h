#pragma once
// The proxy's HTTP client: one thread drives every forwarded request through a libcurl multi
// handle (CurlMultiLoop), with cookies kept in memory for the life of the process. Finished answers are written
// by a small set of writer threads, so a slow page connection never stalls the transfers.
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>

#include "common/curl_handles.h"
#include "common/curl_multi_loop.h"
#include "common/network_state.h"
#include "common/work_pool.h"
#include "server/connection.h"
#include "server/memory_budget.h"
#include "server/proxy_answer.h"
#include "server/proxy_answer_body.h"
#include "server/proxy_request.h"

namespace kiv::http {

// An idle transfer ends after `idle`, any transfer after `total`.
struct ProxyTimeouts {
    std::chrono::milliseconds idle{std::chrono::seconds(30)};
    std::chrono::milliseconds total{std::chrono::seconds(60)};
};

class ProxySession {
public:
    explicit ProxySession(net::NetworkPresence networkAvailable, ProxyTimeouts timeouts = {});
    // Transfers still running end as failed ones, answered before the writers stop.
    ~ProxySession();

    // Sends the request and writes the site's answer to the connection, then closes it. Any
    // thread; returns at once.
    void send(Connection connection, ProxyRequest request);

    // Bytes the answers in flight hold, from the first byte received until written to the page.
    int64_t answerBytesInFlight() const { return answers_->inUse(); }

    ProxySession(const ProxySession&) = delete;
    ProxySession& operator=(const ProxySession&) = delete;

private:
    struct Transfer;

    CURL* start(Transfer& transfer);
    void finish(Transfer& transfer, CURLcode result);
    // Hands the answer to the writers, which close the connection after writing.
    void write(Transfer& transfer, ProxyOutcome outcome);

    const net::NetworkPresence networkAvailable_;
    // Cookies of every transfer; touched only by the loop's thread, so it needs no locks.
    CurlShare share_;
    const ProxyTimeouts timeouts_;
    std::shared_ptr<MemoryBudget> answers_;
    WorkPool writers_;
    CurlMultiLoop loop_;
};

}  // namespace kiv::http
