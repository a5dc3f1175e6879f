#pragma once
// One-shot and repeating timers on the main context. The timer stops when the handle is
// destroyed or cancelled, so an owner that goes away takes its timers with it. Main thread only.
#include <functional>
#include <memory>

namespace kiv {

class Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // fn runs once after delayMs; arming again replaces the previous schedule.
    static Timer once(unsigned delayMs, std::function<void()> fn);
    // fn runs every intervalMs until cancelled.
    static Timer repeating(unsigned intervalMs, std::function<void()> fn);

    void cancel();
    bool active() const;

private:
    struct State;
    void arm(unsigned ms);
    std::shared_ptr<State> state_;
};

}  // namespace kiv
