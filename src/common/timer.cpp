/*
 * Wraps a GLib timeout source in a movable handle. The handle and the scheduled source share one
 * State, whose sourceId tells active(), cancel() and the callback whether the timer still runs.
 * State has no lock.
 */
#include "common/timer.h"

#include <glib.h>

namespace kiv {

struct Timer::State {
    // Zero means not scheduled; GLib source ids are greater than zero.
    guint sourceId = 0;
    bool repeat = false;
    std::function<void()> fn;
};

Timer::~Timer() { cancel(); }

Timer::Timer(Timer&& other) noexcept : state_(std::move(other.state_)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        // Dropping the old State is not enough: its source holds a reference of its own and would
        // still fire.
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

Timer Timer::once(unsigned delayMs, std::function<void()> fn) {
    Timer t;
    t.state_ = std::make_shared<State>();
    t.state_->fn = std::move(fn);
    t.arm(delayMs);
    return t;
}

Timer Timer::repeating(unsigned intervalMs, std::function<void()> fn) {
    Timer t;
    t.state_ = std::make_shared<State>();
    t.state_->repeat = true;
    t.state_->fn = std::move(fn);
    t.arm(intervalMs);
    return t;
}

void Timer::arm(unsigned ms) {
    // The source keeps the state alive while it is scheduled; the callback may destroy the
    // Timer handle (re-arming from inside a callback is common), so it works on its own copy.
    auto* held = new std::shared_ptr<State>(state_);
    state_->sourceId = g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
            std::shared_ptr<State> state = *static_cast<std::shared_ptr<State>*>(data);
            // Cleared before fn runs, so active() is already false inside a one-shot callback and
            // cancel() there has no source to remove.
            if (!state->repeat) state->sourceId = 0;
            // Each tick calls a fresh copy, so changes a callable makes to its own by-value
            // captures do not carry over to the next.
            auto fn = state->fn;
            fn();
            // A cancel() made inside fn has set sourceId to 0, which ends a repeating timer here.
            return state->repeat && state->sourceId != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
}

void Timer::cancel() {
    if (state_ && state_->sourceId != 0) {
        g_source_remove(state_->sourceId);
        state_->sourceId = 0;
    }
    state_.reset();
}

bool Timer::active() const { return state_ && state_->sourceId != 0; }

}  // namespace kiv
