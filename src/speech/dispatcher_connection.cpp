#include "speech/dispatcher_connection.h"

#include <libspeechd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

#include "common/sigpipe_blocked.h"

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

// libspeechd formats some commands in static buffers that every connection shares (the rate,
// pitch and volume setters, the voice type, the priority spd_say sends first): two connections
// using them at once could send each other's garbled text.
std::mutex& sharedBufferMutex = *new std::mutex;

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

bool isPlainVariant(std::string_view variant) { return variant.empty() || variant == "none"; }

}  // namespace

struct DispatcherConnection::Handle {
    SPDConnection* spd;
};

DispatcherConnection::DispatcherConnection(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

DispatcherConnection::Opened DispatcherConnection::open(const std::string& connectionName, EventHandler onEvent,
                                                       bool startDaemon) {
    // Two connections opening at once would both start the user's daemon, and the one that loses
    // reports it "already running" as a failure: the second open waits and finds the first's daemon.
    static std::mutex openMutex;
    std::unique_lock openLock(openMutex);
    SigpipeBlocked sigpipe;
    char* error = nullptr;
    SPDConnection* spd = spd_open2("lanjuan", connectionName.c_str(), nullptr, SPD_MODE_THREADED, nullptr,
                                   startDaemon ? 1 : 0, &error);
    if (!spd) {
        std::string text = error ? error : "";
        std::free(error);
        return {nullptr, text};
    }
    std::unique_ptr<DispatcherConnection> connection(new DispatcherConnection(std::make_unique<Handle>(Handle{spd})));
    // A daemon that goes away during the handshake still gives a connection, a broken one.
    auto idReply = connection->ask("HISTORY GET CLIENT_ID");
    size_t clientId = 0;
    if (!idReply || idReply->empty() ||
        std::from_chars(idReply->front().data(), idReply->front().data() + idReply->front().size(), clientId).ec != std::errc())
        return {nullptr, "speech-dispatcher did not tell the client id"};
    connection->handler_ = std::make_shared<EventHandler>(std::move(onEvent));
    {
        std::lock_guard lock(registryMutex);
        registry()[clientId] = connection->handler_;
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
    if (auto module = connection->ask("GET OUTPUT_MODULE"); module && !module->empty())
        connection->defaultModule_ = module->front();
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

std::optional<std::vector<std::string>> DispatcherConnection::ask(const char* command) {
    // libspeechd's own getters and lists parse the reply without looking whether there is one,
    // and crash when the daemon went away during the command; the plain command reports that.
    SigpipeBlocked sigpipe;
    char* raw = nullptr;
    int failed = spd_execute_command_with_reply(handle_->spd, command, &raw);
    std::unique_ptr<char, FreeString> reply(raw);
    if (failed || !reply) return std::nullopt;
    std::vector<std::string> values;
    std::string_view rest(reply.get());
    while (!rest.empty()) {
        size_t end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
        if (line.size() >= 4 && line[3] == '-') values.emplace_back(line.substr(4));
    }
    return values;
}

std::optional<std::vector<std::string>> DispatcherConnection::modules() {
    auto list = ask("LIST OUTPUT_MODULES");
    if (!list) return std::nullopt;
    std::erase(*list, "dummy");
    return list;
}

std::optional<std::vector<VoiceEntry>> DispatcherConnection::voices() {
    auto names = modules();
    if (!names) return std::nullopt;
    std::vector<VoiceEntry> all;
    SigpipeBlocked sigpipe;
    for (const auto& module : *names) {
        if (spd_set_output_module(handle_->spd, module.c_str()) != 0) return std::nullopt;
        auto lines = ask("LIST SYNTHESIS_VOICES");
        if (!lines) continue;  // a module without voices answers with an error
        // Each line: name, language, variant, separated by tabs.
        struct Listed {
            std::string name, language, variant;
        };
        std::vector<Listed> listed;
        for (const auto& line : *lines) {
            size_t first = line.find('\t');
            size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
            Listed v{line.substr(0, first)};
            if (first != std::string::npos) v.language = line.substr(first + 1, second - first - 1);
            if (second != std::string::npos) v.variant = line.substr(second + 1);
            if (!v.name.empty()) listed.push_back(std::move(v));
        }
        bool hasPlain = std::any_of(listed.begin(), listed.end(), [](const Listed& v) { return isPlainVariant(v.variant); });
        for (const auto& v : listed)
            if (!hasPlain || isPlainVariant(v.variant)) all.push_back({module + "/" + v.name, v.name, languageTag(v.language)});
    }
    return all;
}

bool DispatcherConnection::selectVoice(const std::string& module, const std::string& voiceName) {
    std::lock_guard lock(sharedBufferMutex);
    SigpipeBlocked sigpipe;
    if (module.empty()) {
        if (!defaultModule_.empty() && spd_set_output_module(handle_->spd, defaultModule_.c_str()) != 0) return false;
        return spd_set_voice_type(handle_->spd, SPD_MALE1) == 0;
    }
    return spd_set_output_module(handle_->spd, module.c_str()) == 0 && spd_set_synthesis_voice(handle_->spd, voiceName.c_str()) == 0;
}

bool DispatcherConnection::setScales(const DispatcherScales& scales) {
    std::lock_guard lock(sharedBufferMutex);
    SigpipeBlocked sigpipe;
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
    int id;
    {
        std::lock_guard lock(sharedBufferMutex);
        SigpipeBlocked sigpipe;
        id = spd_say(handle_->spd, SPD_MESSAGE, ssml.c_str());
    }
    if (id < 0) return std::nullopt;
    return static_cast<size_t>(id);
}

bool DispatcherConnection::cancel() {
    SigpipeBlocked sigpipe;
    return spd_cancel(handle_->spd) == 0;
}

}  // namespace kiv::speech
