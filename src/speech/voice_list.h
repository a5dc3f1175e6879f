#pragma once
// The daemon's voices, one list for every window. Reading it takes seconds (espeak-ng alone
// reports over ten thousand voices with its variants), so it is read on the blocking pool over a
// connection of its own, never on a window's speech queue, and kept: an ask answers from the
// kept list at once, and an ask more than a minute after the last reading also starts a fresh
// one in the background, which the next ask sees.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "speech/speech_scales.h"

namespace kiv::speech {

struct ListedVoices {
    std::optional<std::vector<VoiceEntry>> voices;
    std::string error;  // why the daemon could not be asked, when there are no voices
};

class VoiceList {
public:
    using Lister = std::function<ListedVoices()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Answer = std::function<void(const ListedVoices&)>;

    explicit VoiceList(Lister lister, Clock clock = std::chrono::steady_clock::now,
                       std::chrono::steady_clock::duration maxAge = std::chrono::minutes(1));

    // With a kept list, `answer` runs at once on the calling thread; without one, on the
    // blocking pool once a reading has ended (one reading serves every ask made meanwhile).
    void get(Answer answer);
    // The kept list, without asking the daemon.
    std::optional<std::vector<VoiceEntry>> kept() const;
    // Drops the kept list: the next ask reads it again.
    void forget();

private:
    struct State;
    // Shared with a reading under way, which may outlive the object.
    std::shared_ptr<State> state_;
};

// Reads the voices from the user's speech-dispatcher over a connection of its own.
ListedVoices listSystemVoices();

}  // namespace kiv::speech
