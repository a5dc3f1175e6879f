#include "common/work_pool.h"

#include <algorithm>

namespace kiv {

WorkPool::WorkPool(unsigned threads) {
    threads = std::max(1u, threads);
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { workerLoop(); });
}

WorkPool::~WorkPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
}

WorkPool& WorkPool::shared() {
    // Engine runs and installs block for long stretches, so the pool is wider than the CPU count.
    static WorkPool pool(std::max(4u, std::thread::hardware_concurrency() * 2));
    return pool;
}

void WorkPool::submit(std::function<void()> task, Priority priority) {
    {
        std::lock_guard lock(mutex_);
        queues_[static_cast<int>(priority)].push_back(std::move(task));
    }
    ready_.notify_one();
}

void WorkPool::workerLoop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] {
                return stopping_ || std::any_of(std::begin(queues_), std::end(queues_),
                                                [](const auto& q) { return !q.empty(); });
            });
            auto queue = std::find_if(std::begin(queues_), std::end(queues_), [](const auto& q) { return !q.empty(); });
            if (queue == std::end(queues_)) return;  // stopping and drained
            task = std::move(queue->front());
            queue->pop_front();
        }
        task();
    }
}

}  // namespace kiv
