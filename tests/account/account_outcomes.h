#pragma once
// Collects the completions of account operations and waits for them while running the main
// context (the continuation of a sign-in may be queued there).
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "account/account_result.h"
#include "support/test_support.h"

namespace kiv::test {

class Outcomes {
public:
    AccountDone done() {
        return [state = state_](AccountResult result) {
            std::lock_guard lock(state->mutex);
            state->results.push_back(std::move(result));
            state->threads.push_back(std::this_thread::get_id());
        };
    }
    size_t count() const {
        std::lock_guard lock(state_->mutex);
        return state_->results.size();
    }
    // Waits for `n` completions, then a little longer, so that an extra one would be seen too.
    bool waitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        if (!pumpUntil([&] { return count() >= n; }, timeout)) return false;
        pumpFor(std::chrono::milliseconds(30));
        return true;
    }
    std::vector<AccountResult> results() const {
        std::lock_guard lock(state_->mutex);
        return state_->results;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(state_->mutex);
        return state_->threads;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<AccountResult> results;
        std::vector<std::thread::id> threads;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kiv::test
