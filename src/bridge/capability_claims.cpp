#include "bridge/capability_claims.h"

#include <initializer_list>

namespace kiv {
namespace {

struct Claim {
    const char* name;
    std::initializer_list<const char*> methods;
};

// "net" is the fetch proxy, served over HTTP, not the bridge.
constexpr Claim kGroups[] = {
    {"file", {"pickFiles", "saveFile", "pickPath", "openURL", "browserDirGet", "browserDirSet"}},
    {"window", {"alwaysOnTop", "chrome"}},
    {"tts", {"ttsVoices", "ttsSpeak", "ttsPause", "ttsResume", "ttsStop"}},
    {"browser", {"browserOpen", "browser"}},
    {"storage", {"storageStats", "storageClear"}},
    {"llm", {"llmStatus", "llmStart", "llmStop"}},
    {"assets",
     {"assetsList", "assetsPick", "assetsInstall", "assetsRemove", "assetsSetUrl", "assetsReveal", "assetsCancel",
      "assetsCloud", "assetsCloudInstall", "assetsSetServer"}},
    {"net", {}},
};

constexpr Claim kOps[] = {
    {"window.mini", {"miniWindow"}},
    {"tts.check", {"ttsCheck"}},
    {"tts.builtin", {"piperSynth", "meloSynth"}},
    {"tts.defaultBuiltin", {"piperSynth"}},
    {"tts.meloMigration", {"meloSynth"}},
};

bool hasEvery(const BridgeTable& methods, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (!methods.find(name)) return false;
    return true;
}

}  // namespace

nlohmann::json capabilityClaims(const BridgeTable& methods) {
    nlohmann::json groups = nlohmann::json::object();
    for (const auto& group : kGroups) groups[group.name] = hasEvery(methods, group.methods);
    nlohmann::json ops = nlohmann::json::object();
    for (const auto& op : kOps) ops[op.name] = hasEvery(methods, op.methods);
    return {{"groups", groups}, {"ops", ops}};
}

}  // namespace kiv
