#include "speech/speech_check.h"

#include <condition_variable>
#include <mutex>

#include "speech/dispatcher_connection.h"

namespace kiv::speech {
namespace {

constexpr std::chrono::seconds kBeginWait{60};

}  // namespace

nlohmann::json SpeechCheck::toJson() const { return {{"ok", ok}, {"reason", reason}, {"modules", modules}}; }

SpeechCheck checkSystemSpeech(std::chrono::milliseconds audioWait, bool startDaemon) {
    struct Progress {
        std::mutex mutex;
        std::condition_variable changed;
        bool began = false;
        bool ended = false;
    };
    auto progress = std::make_shared<Progress>();
    // The connection speaks one message only, so any event is the test phrase's.
    auto opened = DispatcherConnection::open("check", [progress](size_t, MessageEvent event, size_t) {
        if (event == MessageEvent::Mark) return;
        std::lock_guard lock(progress->mutex);
        (event == MessageEvent::Began ? progress->began : progress->ended) = true;
        progress->changed.notify_all();
    }, startDaemon);
    SpeechCheck check;
    if (!opened.connection) {
        check.reason = "无法连接系统语音服务 speech-dispatcher（" +
                       (opened.error.empty() ? std::string("未找到它的套接字") : opened.error) +
                       "）。请安装并启用 speech-dispatcher。";
        return check;
    }
    check.reachedDaemon = true;
    auto& connection = *opened.connection;
    auto modules = connection.modules();
    if (!modules) {
        check.reason = "系统语音服务 speech-dispatcher 没有回应。";
        return check;
    }
    check.modules = *modules;
    if (modules->empty()) {
        check.reason = "speech-dispatcher 没有可用的语音合成模块（例如 speech-dispatcher-espeak-ng）。";
        return check;
    }
    auto voices = connection.voices();
    if (!voices || voices->empty()) {
        check.reason = "speech-dispatcher 的合成模块没有提供任何语音。";
        return check;
    }
    // One short letter at no volume, so a check at start-up is never heard; the daemon still
    // opens the audio output and reports the end only once the audio has been played.
    connection.selectVoice("", "");
    connection.setScales({0, 0, -100});
    auto message = connection.say({"a"});
    if (!message) {
        check.reason = "speech-dispatcher 拒绝了测试语音。";
        return check;
    }
    // A silent output shows as a message that begins and never ends. Until it begins the daemon
    // is only busy (another client listing thousands of voices, a loaded machine): that is
    // waited out, so a slow start is not taken for a broken sound server.
    std::unique_lock lock(progress->mutex);
    bool began = progress->changed.wait_for(lock, kBeginWait, [&] { return progress->began || progress->ended; });
    bool finished = began && progress->changed.wait_for(lock, audioWait, [&] { return progress->ended; });
    lock.unlock();
    if (!began) {
        connection.cancel();
        check.reason = "系统语音服务 speech-dispatcher 没有回应。";
        return check;
    }
    if (!finished) {
        connection.cancel();
        check.reason = "speech-dispatcher 的声音输出失败：测试语音没有播放完。请检查音频设备和声音服务（PulseAudio 或 PipeWire）。";
        return check;
    }
    check.ok = true;
    check.reason = "系统语音可用";
    return check;
}

}  // namespace kiv::speech
