#pragma once
// Tasks that run one after another, in the order submitted, on the shared work pool: the
// ordering of a private thread without keeping one idle.
#include <functional>
#include <memory>

#include "common/work_pool.h"

namespace kiv {

class SerialQueue {
public:
    explicit SerialQueue(Priority priority = Priority::UserInitiated);
    // Safe from any thread. Tasks already queued still run after the queue object is gone.
    void submit(std::function<void()> task);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kiv
