/*
 * Runs libcurl transfers for other threads on one thread of its own, which drives a multi handle
 * and calls the jobs' callbacks. Callers queue a job under the mutex and wake that thread; it
 * starts the job, moves its finish callback to the running transfers and calls it with the result
 * code. A posted task is a job without a start and takes its turn in the same queue. Destruction
 * joins the thread, which first ends whatever is left with CURLE_ABORTED_BY_CALLBACK.
 */
#include "common/curl_multi_loop.h"

namespace kiv::http {
namespace {

// Longest sleep between looks at the queue when nothing happens; a new transfer wakes the loop.
constexpr int kPollMillis = 1000;

}  // namespace

CurlMultiLoop::CurlMultiLoop(const std::function<void(CURLM*)>& configure) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    if (configure) configure(multi_);
}

CurlMultiLoop::~CurlMultiLoop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    curl_multi_cleanup(multi_);
}

void CurlMultiLoop::add(Start start, Finish finish) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back({std::move(start), std::move(finish)});
        // Started by the first job, not at launch: most runs never ask the proxy or the account
        // service for anything.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    curl_multi_wakeup(multi_);
}

void CurlMultiLoop::post(std::function<void()> task) {
    // The result code is ignored, so a task still queued at shutdown runs too, from cancelAll.
    add({}, [task = std::move(task)](CURLcode) { task(); });
}

void CurlMultiLoop::run() {
    while (startWaiting()) {
        int running = 0;
        curl_multi_perform(multi_, &running);
        finishDone();
        // A wakeup sent before this call still ends it at once, so a job queued since startWaiting
        // does not wait out the 1000 ms.
        curl_multi_poll(multi_, nullptr, 0, kPollMillis, nullptr);
    }
    cancelAll();
}

bool CurlMultiLoop::startWaiting() {
    std::deque<Job> arrived;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        // Emptied under the lock but run after it, so a callback can call add without deadlock.
        arrived.swap(waiting_);
    }
    for (Job& job : arrived) {
        if (!job.start) {  // a posted task
            job.finish(CURLE_OK);
            continue;
        }
        CURL* easy = job.start();
        if (!easy || curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            job.finish(CURLE_OUT_OF_MEMORY);
            continue;
        }
        running_.emplace(easy, std::move(job.finish));
    }
    return true;
}

void CurlMultiLoop::finishDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        // Copied now, as the message does not survive curl_multi_remove_handle below.
        const CURLcode result = message->data.result;
        auto found = running_.find(easy);
        if (found == running_.end()) continue;
        Finish finish = std::move(found->second);
        running_.erase(found);
        // Detached before finish runs, so that finish may free the handle.
        curl_multi_remove_handle(multi_, easy);
        finish(result);
    }
}

void CurlMultiLoop::cancelAll() {
    std::deque<Job> waiting;
    {
        std::lock_guard lock(mutex_);
        waiting.swap(waiting_);
    }
    auto running = std::move(running_);
    running_.clear();
    for (auto& [easy, finish] : running) {
        curl_multi_remove_handle(multi_, easy);
        finish(CURLE_ABORTED_BY_CALLBACK);
    }
    for (Job& job : waiting) job.finish(CURLE_ABORTED_BY_CALLBACK);
}

}  // namespace kiv::http
