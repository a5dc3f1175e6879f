#pragma once
// One small shared pool for background work. Priorities are scheduling hints: user-initiated
// work is taken before utility work, but nothing is pre-empted.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kiv {

enum class Priority { UserInitiated, Default, Utility };

class WorkPool {
public:
    explicit WorkPool(unsigned threads);
    ~WorkPool();  // finishes queued work, then joins
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    static WorkPool& shared();

    void submit(std::function<void()> task, Priority priority = Priority::Default);

private:
    void workerLoop();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queues_[3];
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Shorthand for the shared pool.
inline void runInBackground(std::function<void()> task, Priority priority = Priority::Default) {
    WorkPool::shared().submit(std::move(task), priority);
}

}  // namespace kiv
