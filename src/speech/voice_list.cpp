/*
 * Keeps one voice list under a mutex and refreshes it on the blocking pool. get answers from the
 * kept list, or queues the answer until a reading ends; startReading runs the lister, stores a
 * success and hands the result to everyone queued. The reading flag, set and cleared under the
 * mutex, lets only one reading run at a time.
 */
#include "speech/voice_list.h"

#include <mutex>

#include "common/work_pool.h"
#include "speech/dispatcher_connection.h"

namespace kiv::speech {

struct VoiceList::State : std::enable_shared_from_this<State> {
    Lister lister;
    Clock clock;
    std::chrono::steady_clock::duration maxAge;

    mutable std::mutex mutex;
    std::optional<std::vector<VoiceEntry>> voices;
    std::chrono::steady_clock::time_point readAt;
    bool reading = false;
    std::vector<Answer> waiting;

    // With the mutex held.
    void startReading() {
        reading = true;
        runBlocking(
            [self = shared_from_this()] {
                // Runs without the mutex, so asks made meanwhile are not held up by a slow daemon.
                ListedVoices listed = self->lister();
                std::vector<Answer> answers;
                {
                    std::lock_guard lock(self->mutex);
                    self->reading = false;
                    // A failed reading keeps the old list and its old time, so the next ask past
                    // maxAge tries again.
                    if (listed.voices) {
                        self->voices = listed.voices;
                        self->readAt = self->clock();
                    }
                    answers.swap(self->waiting);
                }
                // Called with the lock released, so an answer may call get again without a
                // deadlock.
                for (const auto& answer : answers) answer(listed);
            },
            Priority::UserInitiated);
    }
};

VoiceList::VoiceList(Lister lister, Clock clock, std::chrono::steady_clock::duration maxAge)
    : state_(std::make_shared<State>()) {
    state_->lister = std::move(lister);
    state_->clock = std::move(clock);
    state_->maxAge = maxAge;
}

ListedVoices listSystemVoices() {
    auto opened = DispatcherConnection::open("voices", [](size_t, MessageEvent, size_t) {});
    if (!opened.connection) return ListedVoices{std::nullopt, opened.error};
    // No voices with an empty error means the connection opened but gave no list.
    auto voices = opened.connection->voices();
    return ListedVoices{voices, ""};
}

void VoiceList::get(Answer answer) {
    std::unique_lock lock(state_->mutex);
    if (state_->voices) {
        // Copied under the lock, since a reading may replace the list once it is released.
        ListedVoices listed{state_->voices, ""};
        if (!state_->reading && state_->clock() - state_->readAt > state_->maxAge) state_->startReading();
        lock.unlock();
        answer(listed);
        return;
    }
    state_->waiting.push_back(std::move(answer));
    if (!state_->reading) state_->startReading();
}

std::optional<std::vector<VoiceEntry>> VoiceList::kept() const {
    std::lock_guard lock(state_->mutex);
    return state_->voices;
}

void VoiceList::forget() {
    std::lock_guard lock(state_->mutex);
    state_->voices.reset();
}

}  // namespace kiv::speech
