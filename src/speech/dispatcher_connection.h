#pragma once
// One connection to speech-dispatcher through libspeechd. Every connection is a client of its
// own, with its own settings and queue, so two windows never share a voice or a stop. libspeechd
// writes to the daemon's socket with plain write(2): each call here keeps SIGPIPE blocked on its
// thread, so a daemon that went away fails the call instead of ending the application.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "speech/speech_scales.h"

namespace kiv::speech {

enum class MessageEvent { Began, Finished, Cancelled, Mark };

class DispatcherConnection {
public:
    // Runs on libspeechd's own thread: once per message that ended or was cancelled, and for
    // every mark of say() reached; `mark` is the mark's number then.
    using EventHandler = std::function<void(size_t messageId, MessageEvent event, size_t mark)>;

    struct Opened {
        std::unique_ptr<DispatcherConnection> connection;
        std::string error;  // why the daemon could not be reached
    };
    // With `startDaemon`, starts the user's daemon when none runs (libspeechd's autospawn);
    // without, only a running daemon is reached. Blocking.
    static Opened open(const std::string& connectionName, EventHandler onEvent, bool startDaemon = true);
    ~DispatcherConnection();
    DispatcherConnection(const DispatcherConnection&) = delete;
    DispatcherConnection& operator=(const DispatcherConnection&) = delete;

    // Synthesis modules, without the placeholder module that only says it is not configured.
    // nullopt when the connection failed.
    std::optional<std::vector<std::string>> modules();
    // The voices of every module, ids "module/voice name". Variants are left out where a module
    // also lists the plain voice (espeak-ng lists every language with some seventy variants).
    std::optional<std::vector<VoiceEntry>> voices();

    // The voice to speak with; an empty module means the daemon's default. False on failure.
    bool selectVoice(const std::string& module, const std::string& voiceName);
    bool setScales(const DispatcherScales& scales);
    // Speaks the pieces as one message, with mark k reported before piece k (k ≥ 1), so the
    // caller knows how far it got. The message id, nullopt on failure or with nothing to say.
    std::optional<size_t> say(const std::vector<std::string>& pieces);
    // Stops the message being spoken and drops the queued ones.
    bool cancel();

private:
    struct Handle;
    explicit DispatcherConnection(std::unique_ptr<Handle> handle);
    // The values of the reply to a command (its "NNN-value" lines); nullopt when the command
    // failed or the daemon went away meanwhile.
    std::optional<std::vector<std::string>> ask(const char* command);
    std::unique_ptr<Handle> handle_;
    std::string defaultModule_;
    std::shared_ptr<EventHandler> handler_;
};

}  // namespace kiv::speech
