/*
 * Checks the texts a user can set for the packs: the download address of each pack, the manifest
 * address and the access code. Addresses go through Settings, while the code is read from a
 * ".credential" file under the external root. All of them are trimmed when stored or read, and
 * text that is blank after trimming counts as not set. The fixture removes the address settings
 * before each test, so no value carries over.
 */
#include "common/settings.h"
#include "packs/kiv_assets.h"
#include "packs/manifest_url.h"
#include "packs/pack_roots.h"

namespace kiv {
namespace {

using PackSettingsTest = test::PackRoots;

// Relies on voice being first and llm second in packs(); at() throws if the table is shorter.
const Pack& voice() { return KivAssets::packs().at(0); }
const Pack& llm() { return KivAssets::packs().at(1); }

TEST_F(PackSettingsTest, SetUrlStoresTrimmedTextUnderThePacksKey) {
    EXPECT_EQ(KivAssets::url(llm()), "");
    KivAssets::setURL("  \t https://example.org/llm.zip\r\n", llm());
    EXPECT_EQ(KivAssets::url(llm()), "https://example.org/llm.zip");
    EXPECT_EQ(Settings::shared().get("assetURL.llm"), "https://example.org/llm.zip");
    EXPECT_EQ(KivAssets::url(voice()), "");
}

TEST_F(PackSettingsTest, SetUrlWithBlanksOnlyRemovesTheSetting) {
    KivAssets::setURL("https://example.org/voice.zip", voice());
    // The last text holds an ideographic and a no-break space, which take several bytes in UTF-8,
    // so trimming byte by byte with isspace() would not be enough.
    for (const char* blank : {"", "   ", "\n\t", "\u3000 \u00a0"}) {
        KivAssets::setURL(blank, voice());
        EXPECT_FALSE(Settings::shared().get("assetURL.voice")) << blank;
        EXPECT_EQ(KivAssets::url(voice()), "");
        // Stores an address again, so that the next blank text has something to remove.
        KivAssets::setURL("https://example.org/voice.zip", voice());
    }
}

TEST_F(PackSettingsTest, ManifestUrlFallsBackToTheBuiltInAddress) {
    EXPECT_EQ(KivAssets::manifestURL(), std::string(KivAssets::defaultManifestURL));
    EXPECT_TRUE(std::string(KivAssets::defaultManifestURL).ends_with("/api/manifest"));
    EXPECT_TRUE(KivAssets::isConfigured());

    // Written straight to Settings, past any trimming in a setter, so manifestURL() itself has to
    // treat blanks as not set.
    Settings::shared().set("assetManifestURL", " \n");
    EXPECT_EQ(KivAssets::manifestURL(), std::string(KivAssets::defaultManifestURL));
    Settings::shared().set("assetManifestURL", "  http://packs.local/api/manifest\n");
    EXPECT_EQ(KivAssets::manifestURL(), "http://packs.local/api/manifest");
}

struct CodeCase {
    const char* file;  // nullptr: no ".credential"
    const char* code;
    const char* hint;
};

class AccessCodeTest : public test::PackRoots, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(AccessCodeTest, ReadsTrimmedUtf8AndHintsAtTheLastFour) {
    const CodeCase& c = GetParam();
    // A null pointer leaves the file out, while "" creates an empty one; both have to give an
    // empty code.
    if (c.file) putExternal(".credential", c.file);
    EXPECT_EQ(KivAssets::accessCode(), c.code);
    EXPECT_EQ(KivAssets::codeHint(), c.hint);
}

// Up to four characters are all masked, so "abcd" gives "****"; from five on the hint is four
// stars and the last four, so "abcde" gives "****bcde". Characters are counted, not bytes: three
// Chinese characters, nine bytes in UTF-8, give three stars. A file that is not valid UTF-8 yields
// no code at all.
INSTANTIATE_TEST_SUITE_P(Files, AccessCodeTest,
                         ::testing::Values(CodeCase{nullptr, "", ""}, CodeCase{"", "", ""}, CodeCase{" \n", "", ""},
                                           CodeCase{"a", "a", "*"}, CodeCase{"abc\n", "abc", "***"},
                                           CodeCase{"abcd", "abcd", "****"}, CodeCase{"abcde", "abcde", "****bcde"},
                                           CodeCase{"0123456789\r\n", "0123456789", "****6789"},
                                           CodeCase{"岚卷口令一二三四", "岚卷口令一二三四", "****一二三四"},
                                           CodeCase{"码一二", "码一二", "***"},
                                           CodeCase{"abc\xff\xfe", "", ""}));

}  // namespace
}  // namespace kiv
