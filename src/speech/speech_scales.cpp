/*
 * Converts the page's speech settings to the daemon's scales, cuts text into pieces and builds the
 * page's voice list. dispatcherScales goes through the three single-setting functions, which force
 * their input into range first, so its results stay within -100…100 even for NaN. voiceList
 * recognises Chinese by a leading "zh", so it relies on tags that languageTag has already mapped.
 */
#include "speech/speech_scales.h"

#include <algorithm>
#include <cmath>

namespace kiv::speech {

double platformRate(double pageRate) {
    if (!(pageRate >= 0.1)) return 0.05;  // also NaN
    return std::clamp(pageRate * 0.5, 0.05, 0.98);
}

// std::clamp would hand NaN back, and rounding that later gives no dependable number, so NaN
// becomes the normal pitch.
double pitchMultiplier(double pitch) { return std::isnan(pitch) ? 1.0 : std::clamp(pitch, 0.5, 2.0); }

double volumeLevel(double volume) { return std::isnan(volume) ? 1.0 : std::clamp(volume, 0.0, 1.0); }

DispatcherScales dispatcherScales(double pageRate, double pitch, double volume) {
    // Page rate 2 becomes 0.98 and then 96; page rate 0.1 becomes 0.05 and then -90.
    DispatcherScales scales;
    // Linear around the normal speed: 0.5 is speech-dispatcher's 0.
    scales.rate = static_cast<int>(std::lround((platformRate(pageRate) - 0.5) * 200.0));
    // A multiplier: doubling and halving are equally far from normal, so the scale is logarithmic.
    scales.pitch = static_cast<int>(std::lround(std::log2(pitchMultiplier(pitch)) * 100.0));
    // Volume 0.5 lands on 0, the middle of the scale, and silence on -100.
    scales.volume = static_cast<int>(std::lround(volumeLevel(volume) * 200.0 - 100.0));
    return scales;
}

std::string languageTag(const std::string& moduleLanguage) {
    // Without a hyphen, find gives npos and substr keeps the whole text, so "cmn-Hans" and "CMN"
    // both become zh-CN.
    std::string primary = moduleLanguage.substr(0, moduleLanguage.find('-'));
    std::transform(primary.begin(), primary.end(), primary.begin(), [](unsigned char c) { return std::tolower(c); });
    if (primary == "cmn") return "zh-CN";
    if (primary == "yue") return "zh-HK";
    return moduleLanguage;
}

std::vector<std::string> sentencePieces(const std::string& text) {
    static const std::string_view kEnds[] = {"。", "！", "？", "；", "…", ".", "!", "?", ";", "\n"};
    std::vector<std::string> pieces;
    size_t start = 0;
    auto cut = [&](size_t end) {
        std::string piece = text.substr(start, end - start);
        if (piece.find_first_not_of(" \t\r\n") != std::string::npos) pieces.push_back(std::move(piece));
        start = end;
    };
    // Stepping by bytes works because in UTF-8 an end mark cannot match inside another character.
    // Every mark cuts, so "3.14" becomes "3." and "14".
    for (size_t i = 0; i < text.size();) {
        size_t matched = 0;
        for (auto end : kEnds)
            if (text.compare(i, end.size(), end) == 0) matched = end.size();
        if (matched) {
            i += matched;
            cut(i);
        } else {
            ++i;
        }
    }
    cut(text.size());
    return pieces;
}

nlohmann::json voiceList(const std::vector<VoiceEntry>& voices) {
    struct Decorated {
        bool chinese;
        nlohmann::json entry;
    };
    std::vector<Decorated> list;
    list.reserve(voices.size());
    for (const auto& v : voices)
        list.push_back({v.lang.starts_with("zh"), {{"id", v.id}, {"name", v.name + "（" + v.lang + "）"}, {"lang", v.lang}}});
    std::stable_sort(list.begin(), list.end(), [](const Decorated& a, const Decorated& b) {
        if (a.chinese != b.chinese) return a.chinese;
        return a.entry["name"].get_ref<const std::string&>() < b.entry["name"].get_ref<const std::string&>();
    });
    // An explicit array, so that no voices gives [] and not null.
    nlohmann::json out = nlohmann::json::array();
    for (auto& d : list) out.push_back(std::move(d.entry));
    return out;
}

}  // namespace kiv::speech
