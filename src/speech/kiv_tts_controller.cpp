#include "speech/kiv_tts_controller.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "common/main_queue.h"
#include "common/notification_center.h"
#include "common/serial_queue.h"
#include "speech/dispatcher_connection.h"
#include "speech/speech_scales.h"

namespace kiv {
namespace {

void announceFinished(const std::string& utteranceId) {
    runOnMain([utteranceId] { NotificationCenter::shared().post(kivTtsFinished, utteranceId); });
}

std::string unreachableText(const std::string& why) {
    return "系统语音服务（speech-dispatcher）不可用" + (why.empty() ? std::string() : "：" + why);
}

// The daemon's voices are the same for every window, and listing them takes seconds (espeak-ng
// alone reports over ten thousand with its variants), so one list serves every controller.
class VoiceCache {
public:
    std::optional<std::vector<speech::VoiceEntry>> get() {
        std::lock_guard lock(mutex_);
        return voices_;
    }
    void set(std::optional<std::vector<speech::VoiceEntry>> voices) {
        std::lock_guard lock(mutex_);
        voices_ = std::move(voices);
    }

private:
    std::mutex mutex_;
    std::optional<std::vector<speech::VoiceEntry>> voices_;
};

VoiceCache& voiceCache() {
    static VoiceCache cache;
    return cache;
}

struct Utterance {
    std::string id;
    std::vector<std::string> pieces;
    size_t next = 0;  // the first piece not yet reached
    std::string module, voice;
    speech::DispatcherScales scales;

    std::vector<std::string> remaining() const {
        return {pieces.begin() + static_cast<std::ptrdiff_t>(std::min(next, pieces.size())), pieces.end()};
    }
};

}  // namespace

// Everything below runs on `queue`, one task at a time.
struct KivTtsController::Core : std::enable_shared_from_this<Core> {
    SerialQueue queue;
    std::unique_ptr<speech::DispatcherConnection> connection;
    std::string connectionError;
    std::map<size_t, Utterance> speaking;  // by message id, until it ends
    // Pausing is ours: the daemon's own pause can leave a message hanging for good (seen with
    // speech-dispatcher 0.11), so a pause cancels and keeps what was not yet spoken.
    bool paused = false;
    std::deque<Utterance> held;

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

    // `fresh`: asked again of the daemon, since the user may have installed voices.
    std::optional<std::vector<speech::VoiceEntry>> loadVoices(bool fresh = false) {
        auto voices = fresh ? std::nullopt : voiceCache().get();
        if (!voices) {
            withConnection([&](speech::DispatcherConnection& c) {
                voices = c.voices();
                return voices.has_value();
            });
            if (voices) voiceCache().set(voices);
        }
        return voices;
    }

    // Module and voice name for the page's voice id: that voice when it exists, else the first
    // zh-CN voice, else the daemon's default (empty module).
    std::pair<std::string, std::string> resolveVoice(const std::string& voiceId) {
        auto list = loadVoices();
        if (!list) return {};
        const speech::VoiceEntry* chosen = nullptr;
        for (const auto& v : *list)
            if (!voiceId.empty() && v.id == voiceId) chosen = &v;
        for (const auto& v : *list)
            if (!chosen && v.lang == "zh-CN") chosen = &v;
        if (!chosen) return {};
        return {chosen->id.substr(0, chosen->id.find('/')), chosen->name};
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

    void pause() {
        if (paused) return;
        paused = true;
        for (auto& [message, utterance] : speaking) held.push_back(std::move(utterance));  // in message order
        speaking.clear();
        if (connection && !connection->cancel()) dropConnection();
    }

    void resume() {
        if (!paused) return;
        paused = false;
        while (!held.empty()) {
            Utterance next = std::move(held.front());
            held.pop_front();
            std::string id = next.id;
            if (!start(std::move(next))) announceFinished(id);  // the daemon is gone: it ends here
        }
    }

    void stop() {
        if (connection && !connection->cancel()) {
            dropConnection();
        }
        // The daemon reports the cancel of the message it was speaking, not always of the ones
        // queued behind it; each is reported here once, and later reports find nothing.
        for (auto& [message, utterance] : speaking) announceFinished(utterance.id);
        speaking.clear();
        for (auto& utterance : held) announceFinished(utterance.id);
        held.clear();
        paused = false;
    }
};

KivTtsController::KivTtsController() : core_(std::make_shared<Core>()) {}

KivTtsController::~KivTtsController() {
    // The window is closing: its speech stops with it, and the connection closes off the main
    // thread once the queued work is done.
    core_->queue.submit([core = core_] {
        core->stop();
        core->connection.reset();
    });
}

void KivTtsController::systemVoices(Done done) {
    core_->queue.submit([core = core_, done = std::move(done)] {
        if (auto list = core->loadVoices(true)) done({true, speech::voiceList(*list)});
        else done({false, unreachableText(core->connectionError)});
    });
}

void KivTtsController::speak(std::string text, std::string voiceId, double rate, double pitch, double volume,
                             std::string utteranceId, Done done) {
    core_->queue.submit([core = core_, text = std::move(text), voiceId = std::move(voiceId), rate, pitch, volume,
                         utteranceId = std::move(utteranceId), done = std::move(done)] {
        Utterance utterance;
        utterance.id = utteranceId;
        utterance.pieces = speech::sentencePieces(text);
        utterance.scales = speech::dispatcherScales(rate, pitch, volume);
        if (!utterance.pieces.empty()) std::tie(utterance.module, utterance.voice) = core->resolveVoice(voiceId);
        if (core->paused) {  // queued behind the paused ones, as the daemon would
            core->held.push_back(std::move(utterance));
            done({true, true});
            return;
        }
        if (core->start(std::move(utterance))) done({true, true});
        else done({false, unreachableText(core->connectionError)});
    });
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
