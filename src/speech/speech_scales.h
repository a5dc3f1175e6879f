#pragma once
// How the page's speech settings and the voices speech-dispatcher reports become what the page
// and the daemon expect. Pure functions.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv::speech {

// The page's rate on a 0…1 scale whose normal speed is 0.5: halved, kept within 0.05…0.98.
double platformRate(double pageRate);
double pitchMultiplier(double pitch);  // 0.5…2
double volumeLevel(double volume);     // 0…1

// speech-dispatcher's −100…100 scales, 0 being its normal rate and pitch and 100 full volume.
struct DispatcherScales {
    int rate = 0;
    int pitch = 0;
    int volume = 100;
    friend bool operator==(const DispatcherScales&, const DispatcherScales&) = default;
};
DispatcherScales dispatcherScales(double pageRate, double pitch, double volume);

// The BCP 47 tag the page sees for a language a synthesis module reports: the ISO 639-3 codes
// of Mandarin and Cantonese become zh-CN and zh-HK so they sort and match as Chinese.
std::string languageTag(const std::string& moduleLanguage);

// The text cut after each sentence or clause end (Chinese and Western punctuation, line
// breaks), punctuation kept; pieces of only white space are dropped. A pause resumes at the
// start of the piece it interrupted.
std::vector<std::string> sentencePieces(const std::string& text);

struct VoiceEntry {
    std::string id;
    std::string name;  // the module's name for the voice, undecorated
    std::string lang;  // already a BCP 47 tag
};
// The page's voice list: names decorated with the language in full-width parentheses, Chinese
// voices first, each group in ascending order of the decorated name.
nlohmann::json voiceList(const std::vector<VoiceEntry>& voices);

}  // namespace kiv::speech
