#include "speech/speech_bridge_methods.h"

#include <thread>

#include "bridge/kiv_bridge.h"
#include "common/json.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/work_pool.h"
#include "speech/engine_job.h"
#include "speech/kiv_tts_controller.h"
#include "speech/speech_check.h"
#include "speech/voice_import.h"

namespace kiv {
namespace {

// Each bridge speaks through a controller of its own, made on its first speech call, so the
// mini window's voice, queue and stop never touch the main window's.
KivTtsController& ttsOf(KivBridge& bridge) { return bridge.attachment<KivTtsController>(); }

KivTtsController::Done replyWith(const BridgeRequest& r) {
    return [weak = r.bridge.weak(), id = r.id](const KivTtsController::Outcome& outcome) {
        if (auto bridge = weak.lock()) bridge->reply(id, outcome.ok, outcome.value);
    };
}

// Engines, imports and the voice check block for long stretches: on the blocking pool, holding
// the bridge weakly.
template <typename Work>
void replyFromBlockingPool(const BridgeRequest& r, Work work) {
    runBlocking(
        [weak = r.bridge.weak(), id = r.id, work = std::move(work)] {
            auto [ok, value] = work();
            if (auto bridge = weak.lock()) bridge->reply(id, ok, value);
        },
        Priority::UserInitiated);
}

void startEngine(const BridgeRequest& r, speech::PreparedJob prepared) {
    if (!prepared.job) {
        r.bridge.reply(r.id, false, prepared.failure);
        return;
    }
    replyFromBlockingPool(r, [job = std::move(*prepared.job)] {
        auto result = speech::runEngine(job);
        return std::pair{result.ok, std::move(result.value)};
    });
}

}  // namespace

void registerSpeechBridgeMethods(BridgeTable& table) {
    table.add("ttsVoices", [](const BridgeRequest& r) { ttsOf(r.bridge).systemVoices(replyWith(r)); });
    table.add("ttsSpeak", [](const BridgeRequest& r) {
        std::string utteranceId = json::getString(r.args, "utteranceId");
        if (!utteranceId.empty()) r.bridge.utterIds().insert(utteranceId);
        auto outcome = ttsOf(r.bridge).speak(json::getString(r.args, "text"), json::getString(r.args, "voiceId"),
                                             json::getDouble(r.args, "rate", 1.0), json::getDouble(r.args, "pitch", 1.0),
                                             json::getDouble(r.args, "volume", 1.0), utteranceId);
        r.bridge.reply(r.id, outcome.ok, outcome.value);
    });
    table.add("ttsPause", [](const BridgeRequest& r) { ttsOf(r.bridge).pause(); });
    table.add("ttsResume", [](const BridgeRequest& r) { ttsOf(r.bridge).resume(); });
    table.add("ttsStop", [](const BridgeRequest& r) { ttsOf(r.bridge).stop(); });
    table.add("ttsCheck", [](const BridgeRequest& r) {
        replyFromBlockingPool(r, [] { return std::pair{true, speech::checkSystemSpeech().toJson()}; });
    });

    table.add("piperSynth", [](const BridgeRequest& r) { startEngine(r, speech::preparePiper(r.args, paths::tempDir())); });
    table.add("meloSynth", [](const BridgeRequest& r) { startEngine(r, speech::prepareMelo(r.args, paths::tempDir())); });
    table.add("zipvoiceSynth",
              [](const BridgeRequest& r) { startEngine(r, speech::prepareZipvoice(r.args, paths::tempDir())); });

    table.add("extractZip", [](const BridgeRequest& r) {
        replyFromBlockingPool(r, [zip = json::getString(r.args, "zip")] {
            auto result = speech::importVoiceZip(zip);
            return std::pair{result.ok, nlohmann::json(std::move(result.value))};
        });
    });
    table.add("piperModels", [](const BridgeRequest& r) {
        runInBackground(
            [weak = r.bridge.weak(), id = r.id, dir = json::getString(r.args, "dir")] {
                auto list = speech::piperModelList(dir);
                if (auto bridge = weak.lock()) bridge->reply(id, true, list);
            },
            Priority::UserInitiated);
    });
}

void logSystemSpeechCheck() {
    // A thread of its own, left to run: quitting soon after start must not wait the seconds the
    // check may take, as a pool task would make it. Only a daemon that already runs is checked:
    // launching alone starts none (a started daemon outlives the app); the first speech call
    // connects, starting one if need be.
    std::thread([] {
        auto check = speech::checkSystemSpeech(std::chrono::seconds(8), false);
        if (!check.reachedDaemon) {
            logLine("[KivTts] speech-dispatcher 没有在运行：启动时不拉起它，第一次用到系统语音时再连接");
            return;
        }
        std::string modules;
        for (const auto& m : check.modules) modules += (modules.empty() ? "" : ", ") + m;
        logLine(std::string("[KivTts] ") +
                (check.ok ? "系统语音可用（模块：" + modules + "）" : "系统语音不可用：" + check.reason));
    }).detach();
}

}  // namespace kiv
