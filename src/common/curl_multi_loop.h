#pragma once
// One thread, started with the first job, that drives libcurl transfers through a multi handle.
// Every transfer is set up and finished on that thread, one after another, so what the transfers
// share (a cookie store, say) is touched by one thread only, and finishing is a serial queue.
#include <curl/curl.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace kiv::http {

class CurlMultiLoop {
public:
    // On the loop's thread: sets the transfer up and returns its handle, or nullptr when it
    // cannot start. The handle stays the caller's.
    using Start = std::function<CURL*()>;
    // On the loop's thread, exactly once: the transfer has ended with this result and its handle
    // has left the multi handle. CURLE_OUT_OF_MEMORY when it could not start.
    using Finish = std::function<void(CURLcode result)>;

    // `configure` sets options of the multi handle before any transfer.
    explicit CurlMultiLoop(const std::function<void(CURLM*)>& configure = {});
    // Transfers that have not finished end with CURLE_ABORTED_BY_CALLBACK.
    ~CurlMultiLoop();
    CurlMultiLoop(const CurlMultiLoop&) = delete;
    CurlMultiLoop& operator=(const CurlMultiLoop&) = delete;

    // Any thread; returns at once.
    void add(Start start, Finish finish);
    // Runs `task` on the loop's thread, in turn with the transfers' starts and finishes, so it may
    // touch what they share. Any thread; returns at once. Runs even when the loop is stopping.
    void post(std::function<void()> task);

private:
    struct Job {
        Start start;
        Finish finish;
    };

    void run();
    bool startWaiting();  // false once the loop is stopping
    void finishDone();
    void cancelAll();

    CURLM* multi_ = nullptr;
    std::mutex mutex_;  // guards waiting_, stopping_ and the start of thread_
    std::deque<Job> waiting_;
    bool stopping_ = false;
    std::unordered_map<CURL*, Finish> running_;  // the loop's thread only
    std::thread thread_;
};

}  // namespace kiv::http
