/*
 * Turns one set of values into the text of the page script and the address patterns it is offered
 * to. buildPageScript encodes the values into an array indexed by slot, then copies the template
 * and puts a literal in place of each marker. The markers are checked at compile time, and the
 * run-time loop relies on that: it does not test for unclosed markers or unknown names itself.
 * pageScriptAllowList works from the same values but only yields patterns for hosts and the kernel
 * folder.
 */
#include "bridge/page_script.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "bridge/kiv_bridge.h"
#include "bridge/page_script_template.h"
#include "common/url.h"

namespace kiv {
namespace {

// The same pair opens and closes a marker, so the template's script text cannot use it for
// anything else.
constexpr std::string_view kMarker = "@@";

// Indexes both kSlotNames and the literals in buildPageScript. SlotCount must stay last: it is the
// size of both arrays and also slotOf's answer for an unknown name.
enum Slot : size_t {
    PiperExe, PiperModels, SherpaExe, MeloDir, AishellDir, MatchaDir, FanchenDir, ZipvoiceDir, EspeakData,
    AppVersion, LlmInfo, Claims, KernelOrigins, KernelFolder, Secret, SlotCount
};

// Must keep the order of Slot. Swapping two names still compiles but puts each value in the
// other's place. A new slot needs an enumerator, a name at the same position and a literal in
// buildPageScript.
constexpr std::array<std::string_view, SlotCount> kSlotNames = {
    "piperExe", "piperModels", "sherpaExe", "meloDir", "aishellDir", "matchaDir", "fanchenDir", "zipvoiceDir",
    "espeakData", "appVersion", "llmInfo", "claims", "kernelOrigins", "kernelFolder", "secret",
};

constexpr size_t slotOf(std::string_view name) {
    for (size_t i = 0; i < kSlotNames.size(); ++i)
        if (kSlotNames[i] == name) return i;
    // One past the last valid index, so it must never be used to index the literals; the
    // compile-time check below rules that out for the template's names.
    return SlotCount;
}

// Every marker in the template is closed and names a slot; checked when compiling.
constexpr bool templateMarkersValid() {
    size_t pos = 0;
    while ((pos = kPageScriptTemplate.find(kMarker, pos)) != std::string_view::npos) {
        size_t nameStart = pos + kMarker.size();
        size_t close = kPageScriptTemplate.find(kMarker, nameStart);
        // Tested before the name is cut out, since the length computed from npos would be
        // meaningless.
        if (close == std::string_view::npos) return false;
        if (slotOf(kPageScriptTemplate.substr(nameStart, close - nameStart)) == SlotCount) return false;
        // Steps over the closing pair, which would otherwise be taken for the next opening one. In
        // "@@claims@@;" the name starts at 2, the closing pair at 8, and the search goes on at 10.
        pos = close + kMarker.size();
    }
    return true;
}
static_assert(templateMarkersValid(), "page script template has an unknown or unclosed marker");

}  // namespace

std::string buildPageScript(const PageScriptValues& values, const nlohmann::json& claims, const std::string& secret) {
    std::array<std::string, SlotCount> literals;
    // An empty text becomes the literal "", which is false in a script condition; that is how the
    // template leaves out the globals of engines whose folder is missing.
    literals[PiperExe] = jsString(values.piperExe);
    literals[PiperModels] = jsString(values.piperModels);
    literals[SherpaExe] = jsString(values.sherpaExe);
    literals[MeloDir] = jsString(values.meloDir);
    literals[AishellDir] = jsString(values.aishellDir);
    literals[MatchaDir] = jsString(values.matchaDir);
    literals[FanchenDir] = jsString(values.fanchenDir);
    literals[ZipvoiceDir] = jsString(values.zipvoiceDir);
    literals[EspeakData] = jsString(values.espeakData);
    literals[AppVersion] = jsString(values.appVersion);
    // jsLiteral writes null for a value it cannot encode, and the template tests llm itself before
    // reading its members.
    literals[LlmInfo] = jsLiteral(values.llmInfo);
    literals[Claims] = jsLiteral(claims);
    literals[KernelOrigins] = jsLiteral(values.kernelOrigins);
    literals[KernelFolder] = jsString(values.kernelFolderURL);
    literals[Secret] = jsString(secret);

    // One pass over the template only, so inserted text is never searched for markers.
    std::string script;
    // A first guess to save reallocations, not a limit; longer literals make the string grow.
    script.reserve(kPageScriptTemplate.size() + 1024);
    size_t pos = 0;
    size_t open;
    while ((open = kPageScriptTemplate.find(kMarker, pos)) != std::string_view::npos) {
        size_t nameStart = open + kMarker.size();
        size_t close = kPageScriptTemplate.find(kMarker, nameStart);
        // Copies the plain text between the previous marker and this one; it is empty when two
        // markers touch.
        script.append(kPageScriptTemplate.substr(pos, open - pos));
        // The literal is copied, not moved, because a slot may occur several times: sherpaExe is
        // used by every sherpa engine's global.
        script.append(literals[slotOf(kPageScriptTemplate.substr(nameStart, close - nameStart))]);
        pos = close + kMarker.size();
    }
    // The text after the last marker, or the whole template if it had none.
    script.append(kPageScriptTemplate.substr(pos));
    return script;
}

std::vector<std::string> pageScriptAllowList(const PageScriptValues& values) {
    std::vector<std::string> patterns;
    for (const auto& origin : values.kernelOrigins) {
        auto parts = splitUrl(origin);
        // An origin that does not parse or has no host is left out, as it gives no host to build a
        // pattern from.
        if (!parts || parts->host.empty()) continue;
        std::string pattern = parts->scheme + "://" + parts->host + "/*";
        // Origins that differ only in their port give the same pattern, which is listed once, in
        // the order of first appearance.
        if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) patterns.push_back(pattern);
    }
    // An empty folder has to be skipped, because the pattern would then be a bare "*". The
    // folder's closing slash keeps the pattern from also covering a sibling folder whose name
    // merely starts the same.
    if (!values.kernelFolderURL.empty()) patterns.push_back(values.kernelFolderURL + "*");
    return patterns;
}

}  // namespace kiv
