// The page's speech settings on speech-dispatcher's scales, language tags and the voice list.
#include <gtest/gtest.h>

#include <cmath>

#include "speech/speech_scales.h"

using kiv::speech::DispatcherScales;

// The rows fit these formulas: the platform rate is half the page's, held between 0.05 and 0.98,
// and the daemon's rate is (platform − 0.5) × 200, so 1.5 gives 0.75 and then 50. Pitch fits 100 ×
// log2, so 1.2 gives 26. Volume fits 200 × v − 100. A rate that is not a number counts as the
// slowest.
TEST(SpeechScales, PageValuesAreClampedThenMapped) {
    struct Case {
        double rate, pitch, volume;
        double platformRate;
        DispatcherScales scales;
    };
    const Case cases[] = {
        {1.0, 1.0, 1.0, 0.5, {0, 0, 100}},        // normal speed is the daemon's normal speed
        {2.0, 1.0, 1.0, 0.98, {96, 0, 100}},      // not 1.0
        {0.05, 1.0, 1.0, 0.05, {-90, 0, 100}},
        {0.3, 1.0, 1.0, 0.15, {-70, 0, 100}},
        {NAN, 3.0, 1.5, 0.05, {-90, 100, 100}},   // pitch 2.0, volume 1.0
        {1.0, 0.2, -1.0, 0.5, {0, -100, -100}},   // pitch 0.5, volume 0
        {1.5, 1.2, 0.5, 0.75, {50, 26, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(kiv::speech::platformRate(c.rate), c.platformRate) << c.rate;
        EXPECT_EQ(kiv::speech::dispatcherScales(c.rate, c.pitch, c.volume), c.scales)
            << c.rate << " " << c.pitch << " " << c.volume;
    }
}

// A suffix after cmn does not change the result. Tags outside the two Chinese module codes pass
// through unchanged, the empty one included.
TEST(SpeechScales, ChineseModuleLanguagesBecomeZhTags) {
    const std::pair<const char*, const char*> cases[] = {
        {"cmn", "zh-CN"}, {"cmn-LATN-PINYIN", "zh-CN"}, {"yue", "zh-HK"}, {"zh-TW", "zh-TW"},
        {"en-US", "en-US"}, {"de", "de"},                {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(kiv::speech::languageTag(in), out) << in;
}

TEST(SpeechScales, VoiceListPutsChineseFirstThenSortsByDecoratedName) {
    auto list = kiv::speech::voiceList({
        {"m/English", "English", "en-GB"},
        {"m/Mandarin", "Mandarin", "zh-CN"},
        {"m/Cantonese", "Cantonese", "zh-HK"},
        {"m/Afrikaans", "Afrikaans", "af"},
        {"m/Taiwan", "Taiwan", "zh-TW"},
    });
    std::vector<std::string> names;
    for (const auto& v : list) names.push_back(v["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Cantonese（zh-HK）", "Mandarin（zh-CN）", "Taiwan（zh-TW）",
                                               "Afrikaans（af）", "English（en-GB）"}));
    // The id stays as the module gave it, while the shown name has the tag added.
    EXPECT_EQ(list[1], (nlohmann::json{{"id", "m/Mandarin"}, {"name", "Mandarin（zh-CN）"}, {"lang", "zh-CN"}}));
}

TEST(SpeechScales, TextIsCutAfterSentenceAndClauseEnds) {
    // The mark stays with the piece it ends, and a following space opens the next piece. Each "…"
    // ends a piece, so a doubled one leaves the second alone. Text made of blanks gives no pieces.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"第一句。第二句！第三句？", {"第一句。", "第二句！", "第三句？"}},
        {"One. Two! Three", {"One.", " Two!", " Three"}},
        {"前半；后半……\n下一行", {"前半；", "后半…", "…", "下一行"}},  // a lone line break is no piece
        {"  \n", {}},
        {"", {}},
        {"没有标点", {"没有标点"}},
    };
    for (const auto& [text, pieces] : cases) EXPECT_EQ(kiv::speech::sentencePieces(text), pieces) << text;
}
