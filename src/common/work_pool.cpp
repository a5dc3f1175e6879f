#include "common/work_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kiv {

struct WorkPool::State {
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable allExited;
    std::deque<std::function<void()>> queues[3];
    bool stopping = false;
    unsigned live = 0;

    static void workerLoop(const std::shared_ptr<State>& state);
};

WorkPool::WorkPool(unsigned threads) : state_(std::make_shared<State>()) {
    threads = std::max(1u, threads);
    state_->live = threads;
    for (unsigned i = 0; i < threads; ++i) std::thread([state = state_] { State::workerLoop(state); }).detach();
}

WorkPool::~WorkPool() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->ready.notify_all();
    state_->allExited.wait_for(lock, kShutdownGrace, [this] { return state_->live == 0; });
}

WorkPool& WorkPool::shared() {
    // Engine runs and installs block for long stretches, so the pool is wider than the CPU count.
    static WorkPool pool(std::max(4u, std::thread::hardware_concurrency() * 2));
    return pool;
}

void WorkPool::submit(std::function<void()> task, Priority priority) {
    {
        std::lock_guard lock(state_->mutex);
        state_->queues[static_cast<int>(priority)].push_back(std::move(task));
    }
    state_->ready.notify_one();
}

void WorkPool::State::workerLoop(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->ready.wait(lock, [&] {
                return state->stopping || std::any_of(std::begin(state->queues), std::end(state->queues),
                                                      [](const auto& q) { return !q.empty(); });
            });
            auto queue = std::find_if(std::begin(state->queues), std::end(state->queues),
                                      [](const auto& q) { return !q.empty(); });
            if (queue == std::end(state->queues)) {  // stopping and drained
                if (--state->live == 0) state->allExited.notify_all();
                return;
            }
            task = std::move(queue->front());
            queue->pop_front();
        }
        task();
    }
}

}  // namespace kiv
