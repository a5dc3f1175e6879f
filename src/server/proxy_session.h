#pragma once
// The proxy's HTTP client: one thread drives every forwarded request through a libcurl multi
// handle, with cookies kept in memory for the life of the process. Finished answers are written
// by a small set of writer threads, so a slow page connection never stalls the transfers.
#include <curl/curl.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "common/work_pool.h"
#include "server/connection.h"
#include "server/memory_budget.h"
#include "server/proxy_answer.h"
#include "server/proxy_answer_body.h"
#include "server/proxy_request.h"

namespace kiv::http {

class ProxySession {
public:
    // Created on first use, kept for the whole run.
    static ProxySession& shared();

    // Sends the request and writes the site's answer to the connection, then closes it. Any
    // thread; returns at once.
    void send(Connection connection, ProxyRequest request);

    // Tests shorten the 30 s idle and 60 s whole-transfer time-outs; requests sent afterwards
    // use them.
    void setTimeoutsForTesting(std::chrono::milliseconds idle, std::chrono::milliseconds total);

    // Bytes the answers in flight hold, from the first byte received until written to the page.
    int64_t answerBytesInFlight() const { return answers_->inUse(); }

    ProxySession(const ProxySession&) = delete;
    ProxySession& operator=(const ProxySession&) = delete;

private:
    struct Transfer;
    struct Timeouts {
        std::chrono::milliseconds idle;
        std::chrono::milliseconds total;
    };

    ProxySession();
    ~ProxySession();

    void run();
    void startWaiting();
    void start(std::unique_ptr<Transfer> transfer, const Timeouts& timeouts);
    void finishDone();
    // Hands the answer to the writers, which close the connection after writing.
    void write(std::unique_ptr<Transfer> transfer, ProxyOutcome outcome);

    CURLM* multi_ = nullptr;
    // Cookies of every transfer; touched only by the transfer thread, so it needs no locks.
    CURLSH* share_ = nullptr;
    std::mutex mutex_;
    std::deque<std::unique_ptr<Transfer>> waiting_;
    Timeouts timeouts_;
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> running_;
    std::shared_ptr<MemoryBudget> answers_;
    WorkPool writers_;
    std::thread thread_;
};

}  // namespace kiv::http
