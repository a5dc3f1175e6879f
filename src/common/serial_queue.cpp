/*
 * A single pool job drains the queue: submit() starts one only when none is running, and the job
 * keeps State alive after the queue object is gone.
 */
#include "common/serial_queue.h"

#include <deque>
#include <mutex>

namespace kiv {

struct SerialQueue::State {
    Priority priority;
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool draining = false;
};

SerialQueue::SerialQueue(Priority priority) : state_(std::make_shared<State>()) { state_->priority = priority; }

void SerialQueue::submit(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
        if (state_->draining) return;
        state_->draining = true;
    }
    runInBackground(
        [state = state_] {
            for (;;) {
                std::function<void()> next;
                {
                    std::lock_guard lock(state->mutex);
                    // Emptiness is tested and the flag cleared under one lock, so a concurrent
                    // submit() either gets its task seen here or starts a new drain.
                    if (state->tasks.empty()) {
                        state->draining = false;
                        return;
                    }
                    next = std::move(state->tasks.front());
                    state->tasks.pop_front();
                }
                // Runs without the lock, so a task may submit to its own queue.
                next();
            }
        },
        state_->priority);
}

}  // namespace kiv
