#pragma once
// One small shared pool for background work. Priorities are scheduling hints: user-initiated
// work is taken before utility work, but nothing is pre-empted.
#include <chrono>
#include <functional>
#include <memory>

namespace kiv {

enum class Priority { UserInitiated, Default, Utility };

class WorkPool {
public:
    explicit WorkPool(unsigned threads);
    // Lets queued work finish for up to `grace`, then leaves what still runs to the end of the
    // process: a job blocked for good in a system library (a speech daemon that never answers)
    // must not keep the app from quitting. Everything the jobs write is written atomically, so a
    // job cut off at exit leaves the old file or a temporary one behind, never a torn one.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    static WorkPool& shared();

    void submit(std::function<void()> task, Priority priority = Priority::Default);

    static constexpr std::chrono::seconds kShutdownGrace{3};

private:
    struct State;
    // Shared with the workers, which outlive the pool when a job does not return.
    std::shared_ptr<State> state_;
};

// Shorthand for the shared pool.
inline void runInBackground(std::function<void()> task, Priority priority = Priority::Default) {
    WorkPool::shared().submit(std::move(task), priority);
}

}  // namespace kiv
