#include "speech/kiv_tts_controller.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/main_queue.h"
#include "common/notification_center.h"
#include "common/serial_queue.h"
#include "speech/dispatcher_connection.h"
#include "speech/speech_scales.h"
#include "speech/voice_list.h"

namespace kiv {
namespace {

// After a failed attempt, calls in this time are refused at once rather than taken and ended
// unspoken: a kernel that reads on at each end learns why at its next sentence, while a try a
// little later (the user started the daemon) reaches the daemon again.
constexpr std::chrono::seconds kRefuseAfterFailure{5};

void announceFinished(const std::string& utteranceId) {
    runOnMain([utteranceId] { NotificationCenter::shared().post(kivTtsFinished, utteranceId); });
}

std::string unreachableText(const std::string& why) {
    return "系统语音服务（speech-dispatcher）不可用" + (why.empty() ? std::string() : "：" + why);
}

struct Utterance {
    std::string id;
    std::vector<std::string> pieces;
    size_t next = 0;  // the first piece not yet reached
    std::string voiceId;
    bool voiceChosen = false;
    std::string module, voice;
    speech::DispatcherScales scales;

    std::vector<std::string> remaining() const {
        return {pieces.begin() + static_cast<std::ptrdiff_t>(std::min(next, pieces.size())), pieces.end()};
    }

    // Module and voice name for the page's voice id: that voice when it exists, else the first
    // zh-CN voice, else the daemon's default (empty module).
    void chooseVoice(const std::vector<speech::VoiceEntry>& list) {
        voiceChosen = true;
        const speech::VoiceEntry* chosen = nullptr;
        for (const auto& v : list)
            if (!voiceId.empty() && v.id == voiceId) chosen = &v;
        for (const auto& v : list)
            if (!chosen && v.lang == "zh-CN") chosen = &v;
        if (chosen) {
            module = chosen->id.substr(0, chosen->id.find('/'));
            voice = chosen->name;
        }
    }
};

// Whether the daemon could be reached at the last attempt; read by the main thread to answer a
// call at once. A failure is logged when it begins, not for every utterance it ends.
class Reachability {
public:
    void failed(const std::string& why) {
        bool first;
        {
            std::lock_guard lock(mutex_);
            first = !failedAt_;
            failedAt_ = std::chrono::steady_clock::now();
            why_ = why;
        }
        if (first) logLine("[KivTts] " + unreachableText(why));
    }
    void reached() {
        std::lock_guard lock(mutex_);
        failedAt_.reset();
    }
    // The reason to refuse a call now, if any.
    std::optional<std::string> refusal() const {
        std::lock_guard lock(mutex_);
        if (failedAt_ && std::chrono::steady_clock::now() - *failedAt_ < kRefuseAfterFailure) return unreachableText(why_);
        return std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> failedAt_;
    std::string why_;
};

}  // namespace

// Everything below but `reachability` runs on `queue`, one task at a time.
struct KivTtsController::Core : std::enable_shared_from_this<Core> {
    explicit Core(speech::VoiceList& voices) : voiceList(voices) {}

    speech::VoiceList& voiceList;
    SerialQueue queue;
    Reachability reachability;
    std::unique_ptr<speech::DispatcherConnection> connection;
    std::string connectionError;
    std::map<size_t, Utterance> speaking;  // by message id, until it ends
    // Taken but not handed to the daemon: held by a pause, or until the voice list is known.
    std::deque<Utterance> waiting;
    // Pausing is ours: the daemon's own pause can leave a message hanging for good (seen with
    // speech-dispatcher 0.11), so a pause cancels and keeps what was not yet spoken.
    bool paused = false;
    bool voicesAsked = false;

    // Events reported by the daemon's thread are queued here, behind the say() that produced
    // the message id, so the id is always known when its event is handled.
    void messageEvent(size_t messageId, speech::MessageEvent event, size_t mark) {
        auto it = speaking.find(messageId);
        if (it == speaking.end()) return;  // reported already, by a pause, stop() or a lost connection
        if (event == speech::MessageEvent::Began) return;
        if (event == speech::MessageEvent::Mark) {
            it->second.next = std::max(it->second.next, mark);
            return;
        }
        std::string id = std::move(it->second.id);
        speaking.erase(it);
        announceFinished(id);
    }

    // The daemon is gone with what it had queued: those utterances will never report an end.
    void dropConnection() {
        connection.reset();
        for (auto& [message, utterance] : speaking) announceFinished(utterance.id);
        speaking.clear();
    }

    void endWaiting() {
        for (auto& utterance : waiting) announceFinished(utterance.id);
        waiting.clear();
    }

    speech::DispatcherConnection* ensureConnection() {
        if (connection) return connection.get();
        auto opened = speech::DispatcherConnection::open(
            "reader", [weak = weak_from_this()](size_t messageId, speech::MessageEvent event, size_t mark) {
                if (auto self = weak.lock())
                    self->queue.submit([weak, messageId, event, mark] {
                        if (auto core = weak.lock()) core->messageEvent(messageId, event, mark);
                    });
            });
        connectionError = opened.error;
        connection = std::move(opened.connection);
        if (connection) reachability.reached();
        return connection.get();
    }

    // Runs `op` on the connection; when it fails the connection is taken for lost, reopened
    // once and `op` tried again.
    template <typename Op>
    bool withConnection(Op op) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto* c = ensureConnection();
            if (!c) return false;
            if (op(*c)) return true;
            dropConnection();
        }
        return false;
    }

    // Hands what is left of the utterance to the daemon; an utterance with nothing left ends.
    bool start(Utterance utterance) {
        auto pieces = utterance.remaining();
        if (pieces.empty()) {
            announceFinished(utterance.id);
            return true;
        }
        return withConnection([&](speech::DispatcherConnection& c) {
            if (!c.selectVoice(utterance.module, utterance.voice) || !c.setScales(utterance.scales)) return false;
            auto message = c.say(pieces);
            if (!message) return false;
            utterance.pieces = std::move(pieces);
            utterance.next = 0;
            speaking[*message] = std::move(utterance);
            return true;
        });
    }

    // Hands the waiting utterances to the daemon, in order, unless paused. Their voices are
    // chosen from the voice list, which is read first when nobody has read it yet.
    void pump() {
        std::optional<std::vector<speech::VoiceEntry>> voices;
        while (!paused && !waiting.empty()) {
            if (!waiting.front().voiceChosen && !waiting.front().remaining().empty()) {
                if (!voices) voices = voiceList.kept();
                if (!voices) {
                    askForVoices();
                    return;
                }
                waiting.front().chooseVoice(*voices);
            }
            Utterance next = std::move(waiting.front());
            waiting.pop_front();
            std::string id = next.id;
            if (!start(std::move(next))) {
                // The daemon cannot be reached: this one and those behind it end unspoken.
                reachability.failed(connectionError);
                announceFinished(id);
                endWaiting();
                return;
            }
        }
    }

    void askForVoices() {
        if (std::exchange(voicesAsked, true)) return;
        voiceList.get([weak = weak_from_this()](const speech::ListedVoices& listed) {
            auto self = weak.lock();
            if (!self) return;
            self->queue.submit([weak, listed] {
                auto core = weak.lock();
                if (!core) return;
                core->voicesAsked = false;
                if (listed.voices) {
                    core->pump();
                } else {
                    core->reachability.failed(listed.error);
                    core->endWaiting();
                }
            });
        });
    }

    void pause() {
        if (paused || (speaking.empty() && waiting.empty())) return;  // nothing speaks: nothing to hold
        paused = true;
        std::deque<Utterance> held;
        for (auto& [message, utterance] : speaking) held.push_back(std::move(utterance));  // in message order
        speaking.clear();
        for (auto& utterance : waiting) held.push_back(std::move(utterance));
        waiting = std::move(held);
        if (connection && !connection->cancel()) dropConnection();
    }

    void resume() {
        if (!std::exchange(paused, false)) return;
        pump();
    }

    void stop() {
        if (connection && !connection->cancel()) dropConnection();
        // The daemon reports the cancel of the message it was speaking, not always of the ones
        // queued behind it; each is reported here once, and later reports find nothing.
        for (auto& [message, utterance] : speaking) announceFinished(utterance.id);
        speaking.clear();
        endWaiting();
        paused = false;
    }
};

KivTtsController::KivTtsController(speech::VoiceList& voices) : core_(std::make_shared<Core>(voices)) {}

KivTtsController::~KivTtsController() {
    // The window is closing: its speech stops with it, and the connection closes off the main
    // thread once the queued work is done.
    core_->queue.submit([core = core_] {
        core->stop();
        core->connection.reset();
    });
}

void KivTtsController::systemVoices(Done done) {
    core_->voiceList.get([done = std::move(done)](const speech::ListedVoices& listed) {
        if (listed.voices) done({true, speech::voiceList(*listed.voices)});
        else done({false, unreachableText(listed.error)});
    });
}

KivTtsController::Outcome KivTtsController::speak(std::string text, std::string voiceId, double rate, double pitch,
                                                  double volume, std::string utteranceId) {
    if (auto refused = core_->reachability.refusal()) {
        announceFinished(utteranceId);  // after the reply: both reach the page in this order
        return {false, *refused};
    }
    Utterance utterance;
    utterance.id = std::move(utteranceId);
    utterance.pieces = speech::sentencePieces(text);
    utterance.voiceId = std::move(voiceId);
    utterance.scales = speech::dispatcherScales(rate, pitch, volume);
    core_->queue.submit([core = core_, utterance = std::move(utterance)]() mutable {
        core->waiting.push_back(std::move(utterance));
        core->pump();
    });
    return {true, true};
}

void KivTtsController::pause() {
    core_->queue.submit([core = core_] { core->pause(); });
}

void KivTtsController::resume() {
    core_->queue.submit([core = core_] { core->resume(); });
}

void KivTtsController::stop() {
    core_->queue.submit([core = core_] { core->stop(); });
}

}  // namespace kiv
