#pragma once
// The script injected into every page that hosts the kernel: the page end of the bridge, the
// engine and feature globals, the capability declaration and the error forwarding.
#include <string>
#include <vector>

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
    // Where the kernel is loaded from. The script serves only frames whose origin is one of
    // kernelOrigins ("http://127.0.0.1:<port>") or whose address lies under kernelFolderURL
    // ("file:///…/www/", the file-system fallback; "" for none); other frames get nothing.
    std::vector<std::string> kernelOrigins;
    std::string kernelFolderURL;
};

// Pure: the script text for these values, each inserted as a script literal. `claims` is
// what capabilityClaims() read off the dispatch table; `secret` is added to every message.
std::string buildPageScript(const PageScriptValues& values, const nlohmann::json& claims, const std::string& secret);

// The user script's allow list for these values. WebKitGTK's patterns cannot name a port (a
// pattern with one matches nothing), so the server's origins allow their host on any port and
// the script itself checks the port before it does anything.
std::vector<std::string> pageScriptAllowList(const PageScriptValues& values);

// What a web view hosting the kernel installs at document start.
struct PageScript {
    std::string source;
    std::vector<std::string> allowList;
};

}  // namespace kiv
