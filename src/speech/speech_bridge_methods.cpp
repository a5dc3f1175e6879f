#include "speech/speech_bridge_methods.h"

#include <thread>

#include "bridge/kiv_bridge.h"
#include "bridge/later_reply.h"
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
KivTtsController& ttsOf(KivBridge& bridge, speech::VoiceList& voices) {
    return bridge.attachment<KivTtsController>(voices);
}

KivTtsController::Done replyWith(const BridgeRequest& r) {
    return [reply = LaterReply(r)](const KivTtsController::Outcome& outcome) { reply({outcome.ok, outcome.value}); };
}

// An engine run: finding the engine and its voice in the pack folders, then running it, both
// on the blocking pool.
using PrepareEngine = speech::PreparedJob (*)(const nlohmann::json& args, const std::string& tempDir,
                                              const speech::EngineTimeLimit& limit);
BridgeHandler engineRow(PrepareEngine prepare, speech::EngineTimeLimit limit) {
    return [prepare, limit](const BridgeRequest& r) {
        answerFromBlockingWork(r, [prepare, limit, args = r.args] {
            speech::PreparedJob prepared = prepare(args, paths::tempDir(), limit);
            if (!prepared.job) return Answer{false, prepared.failure};
            auto result = speech::runEngine(*prepared.job);
            return Answer{result.ok, std::move(result.value)};
        });
    };
}

}  // namespace

void registerSpeechBridgeMethods(BridgeTable& table, speech::VoiceList& voices, speech::EngineTimeLimit engineLimit) {
    const RowClaims tts{.group = "tts"};
    table.add("ttsVoices", [&voices](const BridgeRequest& r) { ttsOf(r.bridge, voices).systemVoices(replyWith(r)); }, tts);
    table.add(
        "ttsSpeak",
        [&voices](const BridgeRequest& r) {
            std::string utteranceId = json::getString(r.args, "utteranceId");
            if (!utteranceId.empty()) r.bridge.utterIds().insert(utteranceId);
            auto outcome = ttsOf(r.bridge, voices).speak(json::getString(r.args, "text"), json::getString(r.args, "voiceId"),
                                                 json::getDouble(r.args, "rate", 1.0), json::getDouble(r.args, "pitch", 1.0),
                                                 json::getDouble(r.args, "volume", 1.0), utteranceId);
            r.bridge.reply(r.id, outcome.ok, outcome.value);
        },
        tts);
    table.add("ttsPause", [&voices](const BridgeRequest& r) { ttsOf(r.bridge, voices).pause(); }, tts);
    table.add("ttsResume", [&voices](const BridgeRequest& r) { ttsOf(r.bridge, voices).resume(); }, tts);
    table.add("ttsStop", [&voices](const BridgeRequest& r) { ttsOf(r.bridge, voices).stop(); }, tts);
    table.add(
        "ttsCheck",
        [](const BridgeRequest& r) {
            answerFromBlockingWork(r, [] { return Answer{true, speech::checkSystemSpeech().toJson()}; });
        },
        {.ops = {"tts.check"}});

    table.add("piperSynth", engineRow(speech::preparePiper, engineLimit), {.ops = {"tts.builtin", "tts.defaultBuiltin"}});
    table.add("meloSynth", engineRow(speech::prepareMelo, engineLimit), {.ops = {"tts.builtin", "tts.meloMigration"}});
    table.add("zipvoiceSynth", engineRow(speech::prepareZipvoice, engineLimit));

    table.add("extractZip", [](const BridgeRequest& r) {
        answerFromBlockingWork(r, [zip = json::getString(r.args, "zip")] {
            auto result = speech::importVoiceZip(zip);
            return Answer{result.ok, nlohmann::json(std::move(result.value))};
        });
    });
    table.add("piperModels", [](const BridgeRequest& r) {
        answerFromBlockingWork(r, [dir = json::getString(r.args, "dir")] { return Answer{true, speech::piperModelList(dir)}; });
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
