#include "server/connection_workers.h"

#include <pthread.h>
#include <signal.h>

namespace kiv::http {

ConnectionWorkers::ConnectionWorkers(unsigned threads, Handler handler) : handler_(handler) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

ConnectionWorkers::~ConnectionWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void ConnectionWorkers::submit(ServeJob job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void ConnectionWorkers::run() {
    // sendfile has no MSG_NOSIGNAL: with SIGPIPE blocked here, a client that went away makes
    // the write fail with EPIPE instead of ending the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    for (;;) {
        ServeJob job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        handler_(job);
    }
}

}  // namespace kiv::http
