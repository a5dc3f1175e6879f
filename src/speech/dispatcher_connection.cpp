#include "speech/dispatcher_connection.h"

#include <libspeechd.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace kiv::speech {
namespace {

// libspeechd's callbacks carry no user data, only the daemon's id of the client; this finds
// the connection's handler by that id.
// Never destroyed: libspeechd's threads may still report while the process exits.
std::mutex& registryMutex = *new std::mutex;
std::map<size_t, std::shared_ptr<DispatcherConnection::EventHandler>>& registry() {
    static auto* handlers = new std::map<size_t, std::shared_ptr<DispatcherConnection::EventHandler>>;
    return *handlers;
}

void deliver(size_t messageId, size_t clientId, MessageEvent event, size_t mark = 0) {
    std::shared_ptr<DispatcherConnection::EventHandler> handler;
    {
        std::lock_guard lock(registryMutex);
        auto it = registry().find(clientId);
        if (it != registry().end()) handler = it->second;
    }
    if (handler) (*handler)(messageId, event, mark);
}

void onBegin(size_t messageId, size_t clientId, SPDNotificationType) { deliver(messageId, clientId, MessageEvent::Began); }
void onEnd(size_t messageId, size_t clientId, SPDNotificationType) { deliver(messageId, clientId, MessageEvent::Finished); }
void onCancel(size_t messageId, size_t clientId, SPDNotificationType) {
    deliver(messageId, clientId, MessageEvent::Cancelled);
}
void onMark(size_t messageId, size_t clientId, SPDNotificationType, char* name) {
    // Our marks are numbers; the daemon's own ones are not reported as ours.
    if (!name || !*name) return;
    char* end = nullptr;
    unsigned long mark = std::strtoul(name, &end, 10);
    if (*end == '\0') deliver(messageId, clientId, MessageEvent::Mark, mark);
}

void appendEscaped(std::string& ssml, const std::string& text) {
    for (char c : text) {
        if (c == '&') ssml += "&amp;";
        else if (c == '<') ssml += "&lt;";
        else if (c == '>') ssml += "&gt;";
        else ssml += c;
    }
}

struct FreeString {
    void operator()(char* p) const { std::free(p); }
};

bool isPlainVariant(const char* variant) {
    return !variant || !*variant || std::string_view(variant) == "none";
}

}  // namespace

struct DispatcherConnection::Handle {
    SPDConnection* spd;
};

DispatcherConnection::DispatcherConnection(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

DispatcherConnection::Opened DispatcherConnection::open(const std::string& connectionName, EventHandler onEvent) {
    // Two connections opening at once would both start the user's daemon, and the one that loses
    // reports it "already running" as a failure: the second open waits and finds the first's daemon.
    static std::mutex openMutex;
    std::unique_lock openLock(openMutex);
    char* error = nullptr;
    SPDConnection* spd = spd_open2("lanjuan", connectionName.c_str(), nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
    if (!spd) {
        std::string text = error ? error : "";
        std::free(error);
        return {nullptr, text};
    }
    std::unique_ptr<DispatcherConnection> connection(new DispatcherConnection(std::make_unique<Handle>(Handle{spd})));
    int clientId = spd_get_client_id(spd);
    if (clientId < 0) return {nullptr, "speech-dispatcher did not tell the client id"};
    connection->handler_ = std::make_shared<EventHandler>(std::move(onEvent));
    {
        std::lock_guard lock(registryMutex);
        registry()[static_cast<size_t>(clientId)] = connection->handler_;
    }
    spd->callback_begin = onBegin;
    spd->callback_end = onEnd;
    spd->callback_cancel = onCancel;
    spd->callback_im = onMark;
    spd_set_notification_on(spd, SPD_BEGIN);
    spd_set_notification_on(spd, SPD_END);
    spd_set_notification_on(spd, SPD_CANCEL);
    spd_set_notification_on(spd, SPD_INDEX_MARKS);
    // libspeechd writes every notification command into one static buffer for all connections,
    // so two connections setting theirs at once could send each other's garbled text.
    openLock.unlock();
    // Marks travel inside SSML.
    spd_set_data_mode(spd, SPD_DATA_SSML);
    if (std::unique_ptr<char, FreeString> module{spd_get_output_module(spd)}) connection->defaultModule_ = module.get();
    return {std::move(connection), ""};
}

DispatcherConnection::~DispatcherConnection() {
    {
        std::lock_guard lock(registryMutex);
        for (auto it = registry().begin(); it != registry().end();) {
            if (it->second == handler_) it = registry().erase(it);
            else ++it;
        }
    }
    if (handle_->spd) spd_close(handle_->spd);
}

std::optional<std::vector<std::string>> DispatcherConnection::modules() {
    char** list = spd_list_modules(handle_->spd);
    if (!list) return std::nullopt;
    std::vector<std::string> names;
    for (char** m = list; *m; ++m)
        if (std::string_view(*m) != "dummy") names.emplace_back(*m);
    free_spd_modules(list);
    return names;
}

std::optional<std::vector<VoiceEntry>> DispatcherConnection::voices() {
    auto names = modules();
    if (!names) return std::nullopt;
    std::vector<VoiceEntry> all;
    for (const auto& module : *names) {
        if (spd_set_output_module(handle_->spd, module.c_str()) != 0) return std::nullopt;
        SPDVoice** list = spd_list_synthesis_voices(handle_->spd);
        if (!list) continue;  // a module without voices
        bool hasPlain = false;
        for (SPDVoice** v = list; *v; ++v) hasPlain = hasPlain || isPlainVariant((*v)->variant);
        for (SPDVoice** v = list; *v; ++v) {
            if (!(*v)->name || (hasPlain && !isPlainVariant((*v)->variant))) continue;
            std::string language = (*v)->language ? (*v)->language : "";
            all.push_back({module + "/" + (*v)->name, (*v)->name, languageTag(language)});
        }
        free_spd_voices(list);
    }
    return all;
}

bool DispatcherConnection::selectVoice(const std::string& module, const std::string& voiceName) {
    if (module.empty()) {
        if (!defaultModule_.empty() && spd_set_output_module(handle_->spd, defaultModule_.c_str()) != 0) return false;
        return spd_set_voice_type(handle_->spd, SPD_MALE1) == 0;
    }
    return spd_set_output_module(handle_->spd, module.c_str()) == 0 && spd_set_synthesis_voice(handle_->spd, voiceName.c_str()) == 0;
}

bool DispatcherConnection::setScales(const DispatcherScales& scales) {
    return spd_set_voice_rate(handle_->spd, scales.rate) == 0 && spd_set_voice_pitch(handle_->spd, scales.pitch) == 0 &&
           spd_set_volume(handle_->spd, scales.volume) == 0;
}

std::optional<size_t> DispatcherConnection::say(const std::vector<std::string>& pieces) {
    // An empty message is refused by the daemon in a way that leaves libspeechd waiting for a
    // reply forever, so it never gets sent.
    if (pieces.empty()) return std::nullopt;
    std::string ssml = "<speak>";
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) ssml += "<mark name=\"" + std::to_string(i) + "\"/>";
        appendEscaped(ssml, pieces[i]);
    }
    ssml += "</speak>";
    // Message priority queues behind the message being spoken; text priority would cancel it.
    int id = spd_say(handle_->spd, SPD_MESSAGE, ssml.c_str());
    if (id < 0) return std::nullopt;
    return static_cast<size_t>(id);
}

bool DispatcherConnection::cancel() { return spd_cancel(handle_->spd) == 0; }

}  // namespace kiv::speech
