#pragma once
// The script injected into every page that hosts the kernel: the page end of the bridge, the
// engine and feature globals, the capability declaration and the error forwarding.
#include <string>

#include <nlohmann/json.hpp>

namespace kiv {

// The values the script carries; empty texts stand for a missing program or folder.
struct PageScriptValues {
    std::string piperExe;
    std::string piperModels;
    std::string sherpaExe;
    std::string meloDir;
    std::string aishellDir;
    std::string matchaDir;
    std::string fanchenDir;
    std::string zipvoiceDir;
    std::string espeakData;
    std::string appVersion;
    // {"available": bool, "embedAvailable": bool, "models": [...]}
    nlohmann::json llmInfo = {{"available", false}, {"embedAvailable", false}, {"models", nlohmann::json::array()}};
};

// Pure: the script text for these values, each inserted as a script literal. `claims` is
// what capabilityClaims() read off the dispatch table.
std::string buildPageScript(const PageScriptValues& values, const nlohmann::json& claims);

}  // namespace kiv
