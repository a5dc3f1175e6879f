#pragma once
// Two places for background work, kept apart so that long blocking jobs never take the threads
// that short, interactive work needs:
//  - the shared pool: a few threads for short tasks and for the serial queues (speech, download
//    deliveries), which must always find a thread free;
//  - the blocking pool: jobs that wait for seconds or minutes (model starts, engine runs,
//    installs, scans, network fetches, the voice check). It grows a thread whenever every one it
//    has is busy, up to a generous bound, and lets idle threads go.
// Priorities are scheduling hints within one pool: user-initiated work is taken before utility
// work, but nothing is pre-empted.
#include <chrono>
#include <functional>
#include <memory>

namespace kiv {

enum class Priority { UserInitiated, Default, Utility };

class WorkPool {
public:
    // `threads` workers, started at once and kept.
    explicit WorkPool(unsigned threads);
    // Workers started as tasks find none idle, at most `maxThreads`; a worker idle for
    // `idleExit` ends.
    WorkPool(unsigned maxThreads, std::chrono::milliseconds idleExit);
    // Lets queued work finish for up to `grace`, then leaves what still runs to the end of the
    // process: a job blocked for good in a system library (a speech daemon that never answers)
    // must not keep the app from quitting. Everything the jobs write is written atomically, so a
    // job cut off at exit leaves the old file or a temporary one behind, never a torn one.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    static WorkPool& shared();
    static WorkPool& blocking();

    void submit(std::function<void()> task, Priority priority = Priority::Default);

    static constexpr std::chrono::seconds kShutdownGrace{3};

private:
    struct State;
    // Shared with the workers, which outlive the pool when a job does not return.
    std::shared_ptr<State> state_;
};

// Short work: on the shared pool.
inline void runInBackground(std::function<void()> task, Priority priority = Priority::Default) {
    WorkPool::shared().submit(std::move(task), priority);
}

// Work that blocks for long stretches: on the blocking pool.
inline void runBlocking(std::function<void()> task, Priority priority = Priority::Default) {
    WorkPool::blocking().submit(std::move(task), priority);
}

}  // namespace kiv
