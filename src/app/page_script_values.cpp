#include "app/bridge_wiring.h"

#include <glib.h>

#include "common/glib_ptr.h"
#include "common/paths.h"
#include "llm/kiv_llm.h"
#include "packs/kiv_assets.h"

namespace kiv {
namespace {

std::string folder(const std::string& name, const std::string& requiring) {
    return KivAssets::dir(name, requiring).value_or("");
}

// The file inside the folder that holds it, or "" when there is no such folder.
std::string fileIn(const std::string& name, const std::string& file) {
    auto dir = KivAssets::dir(name, file);
    return dir ? paths::join(*dir, file) : std::string();
}

}  // namespace

PageScriptValues gatherPageScriptValues(std::optional<uint16_t> kernelPort, const KivLlm& llm) {
    PageScriptValues values;
    values.piperExe = fileIn("piper", "piper");
    values.piperModels = KivAssets::dir("models").value_or("");
    values.sherpaExe = fileIn("sherpa", "bin/sherpa-onnx-offline-tts");
    values.meloDir = folder("melo", "model.int8.onnx");
    values.aishellDir = folder("aishell3", "vits-aishell3.int8.onnx");
    values.matchaDir = folder("matcha", "model-steps-3.onnx");
    values.fanchenDir = folder("fanchen", "vits-zh-hf-fanchen-C.onnx");
    values.zipvoiceDir = folder("zipvoice", "decoder.int8.onnx");
    values.espeakData = fileIn("piper", "espeak-ng-data");
    values.appVersion = LANJUAN_VERSION;

    // The kernel's server as the web view names it in either spelling, and the folder of the
    // file-system fallback.
    if (kernelPort) {
        std::string port = std::to_string(*kernelPort);
        values.kernelOrigins = {"http://127.0.0.1:" + port, "http://localhost:" + port};
    }
    GCharPtr folder(g_filename_to_uri(paths::join(paths::resourcesDir(), "www").c_str(), nullptr, nullptr));
    if (folder) values.kernelFolderURL = std::string(folder.get()) + "/";

    values.llmInfo = {
        {"available", llm.available()},
        {"embedAvailable", llm.embedAvailable()},
        {"models", llm.modelJsonList()},
    };
    return values;
}

}  // namespace kiv
