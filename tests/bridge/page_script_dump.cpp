// Writes the page script built from the values given as one JSON object (first argument, or
// standard input) to standard output, for the script's tests in a JavaScript engine.
// Keys: the PageScriptValues field names, each a string ("kernelOrigins" an array of them), "llm"
// for the model information, "claims" for the capability claims (absent: every group and
// operation claimed) and "secret" for the run's secret.
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "bridge/capability_claims.h"
#include "bridge/page_script.h"
#include "common/json.h"

namespace {

int dump(int argc, char** argv) {
    std::string text = argc > 1 ? argv[1] : std::string(std::istreambuf_iterator<char>(std::cin), {});
    auto input = nlohmann::json::parse(text, nullptr, false);
    if (!input.is_object()) {
        std::cerr << "page_script_dump: expected a JSON object\n";
        return 2;
    }
    using kiv::json::getString;
    kiv::PageScriptValues values;
    values.piperExe = getString(input, "piperExe");
    values.piperModels = getString(input, "piperModels");
    values.sherpaExe = getString(input, "sherpaExe");
    values.meloDir = getString(input, "meloDir");
    values.aishellDir = getString(input, "aishellDir");
    values.matchaDir = getString(input, "matchaDir");
    values.fanchenDir = getString(input, "fanchenDir");
    values.zipvoiceDir = getString(input, "zipvoiceDir");
    values.espeakData = getString(input, "espeakData");
    values.appVersion = getString(input, "appVersion");
    if (input.contains("llm")) values.llmInfo = input["llm"];
    if (input.contains("kernelOrigins")) values.kernelOrigins = input["kernelOrigins"].get<std::vector<std::string>>();
    values.kernelFolderURL = getString(input, "kernelFolderURL");
    nlohmann::json claims = kiv::capabilityClaims(kiv::BridgeTable{});
    for (auto& section : claims)
        for (auto& claim : section) claim = true;
    if (input.contains("claims")) claims = input["claims"];
    std::cout << kiv::buildPageScript(values, claims, getString(input, "secret"));
    return 0;
}

}  // namespace

// A value of the wrong type (say a number among "kernelOrigins") is reported, not an abort.
int main(int argc, char** argv) {
    try {
        return dump(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "page_script_dump: " << error.what() << "\n";
        return 2;
    }
}
