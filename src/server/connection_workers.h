#pragma once
// A fixed set of threads that answer requests, so that the number of threads does not grow
// with the number of clients. The queue is bounded by the connection limit, as every queued
// job holds one connection slot.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "server/serve_job.h"

namespace kiv::http {

class ConnectionWorkers {
public:
    using Handler = void (*)(ServeJob&);

    ConnectionWorkers(unsigned threads, Handler handler);
    ~ConnectionWorkers();  // answers what is queued, then joins
    ConnectionWorkers(const ConnectionWorkers&) = delete;
    ConnectionWorkers& operator=(const ConnectionWorkers&) = delete;

    void submit(ServeJob job);

private:
    void run();

    const Handler handler_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ServeJob> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kiv::http
