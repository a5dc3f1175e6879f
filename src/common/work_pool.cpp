#include "common/work_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>

namespace kiv {

struct WorkPool::State {
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable allExited;
    std::deque<std::function<void()>> queues[3];
    bool stopping = false;
    unsigned live = 0;
    unsigned idle = 0;  // workers waiting for a task
    unsigned maxThreads = 0;
    std::chrono::milliseconds idleExit{0};  // zero: workers are kept

    size_t queued() const {
        return std::accumulate(std::begin(queues), std::end(queues), size_t{0},
                               [](size_t sum, const auto& q) { return sum + q.size(); });
    }
    // With the mutex held.
    void startWorker(const std::shared_ptr<State>& self) {
        ++live;
        std::thread([self] { workerLoop(self); }).detach();
    }
    static void workerLoop(const std::shared_ptr<State>& state);
};

WorkPool::WorkPool(unsigned threads) : state_(std::make_shared<State>()) {
    state_->maxThreads = std::max(1u, threads);
    std::lock_guard lock(state_->mutex);
    for (unsigned i = 0; i < state_->maxThreads; ++i) state_->startWorker(state_);
}

WorkPool::WorkPool(unsigned maxThreads, std::chrono::milliseconds idleExit) : state_(std::make_shared<State>()) {
    state_->maxThreads = std::max(1u, maxThreads);
    state_->idleExit = idleExit;
}

WorkPool::~WorkPool() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->ready.notify_all();
    state_->allExited.wait_for(lock, kShutdownGrace, [this] { return state_->live == 0; });
}

WorkPool& WorkPool::shared() {
    // Only short work comes here, so a few threads serve it; long jobs go to blocking().
    static WorkPool pool(std::max(4u, std::thread::hardware_concurrency()));
    return pool;
}

WorkPool& WorkPool::blocking() {
    // Its jobs mostly wait (for a child process, a socket, the disk): a thread each, so that
    // four model starts never hold up an engine run. The bound only guards against a runaway.
    static WorkPool pool(64, std::chrono::seconds(30));
    return pool;
}

void WorkPool::submit(std::function<void()> task, Priority priority) {
    {
        std::lock_guard lock(state_->mutex);
        state_->queues[static_cast<int>(priority)].push_back(std::move(task));
        // Every queued task needs a worker of its own; idle ones already woken count for theirs.
        if (state_->queued() > state_->idle && state_->live < state_->maxThreads) state_->startWorker(state_);
    }
    state_->ready.notify_one();
}

void WorkPool::State::workerLoop(const std::shared_ptr<State>& state) {
    auto hasWork = [&] {
        return state->stopping ||
               std::any_of(std::begin(state->queues), std::end(state->queues), [](const auto& q) { return !q.empty(); });
    };
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            ++state->idle;
            bool woken = true;
            if (state->idleExit.count() > 0) woken = state->ready.wait_for(lock, state->idleExit, hasWork);
            else state->ready.wait(lock, hasWork);
            --state->idle;
            auto queue = std::find_if(std::begin(state->queues), std::end(state->queues),
                                      [](const auto& q) { return !q.empty(); });
            if (!woken || queue == std::end(state->queues)) {  // idle too long, or stopping and drained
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
