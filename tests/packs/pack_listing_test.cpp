/*
 * Checks the JSON that KivAssets::list() builds for showing the packs, from nothing installed to a
 * partly installed pack. Each test first puts files into the external or bundle root and sets the
 * record, settings or access code, then calls list() and inspects the result. The listing is put
 * together from all these sources on each call, so everything has to be in place before it. Field
 * types are checked as well as values.
 */
#include "common/settings.h"
#include "packs/kiv_assets.h"
#include "packs/manifest_url.h"
#include "packs/pack_roots.h"

namespace kiv {
namespace {

using nlohmann::json;

using PackListingTest = test::PackRoots;

// Looks a pack up by id, so tests do not depend on its position. A missing id marks the test as
// failed, and the empty object lets it run on to its other checks.
json packEntry(const json& listing, const std::string& id) {
    for (const json& item : listing["packs"])
        if (item["id"] == id) return item;
    ADD_FAILURE() << "no pack " << id;
    return json::object();
}

TEST_F(PackListingTest, NothingInstalledAnywhere) {
    json listing = KivAssets::list();
    // Compared as a whole object, so an extra key fails the test too; this is how the absence of
    // "used" is checked for voice.
    json expectedVoice = {
        {"id", "voice"},
        {"name", "高级音色包"},
        {"desc", "AISHELL3 多音色 · Matcha 中文女声 · 梵辰 C · ZipVoice 声音克隆"},
        {"size", "约 490 MB"},
        {"installed", false},
        {"builtin", false},
        {"dirs", json::array()},
        {"dirCount", 4},
        {"url", ""},
        {"localVersion", ""},
        {"installedAt", 0},
    };
    // Stops the test here if the count is wrong, before the entries are accessed by index.
    ASSERT_EQ(listing["packs"].size(), 2u);
    EXPECT_EQ(listing["packs"][0], expectedVoice);
    EXPECT_EQ(listing["packs"][1]["id"], "llm");
    EXPECT_EQ(listing["packs"][1]["dirCount"], 1);
    EXPECT_FALSE(listing["packs"][1].contains("used"));
    // The JSON library treats 0 and 0.0 as equal, so the number type needs a check of its own.
    EXPECT_TRUE(listing["packs"][1]["installedAt"].is_number_integer());
    EXPECT_EQ(listing["root"], externalRootPath());
    EXPECT_EQ(listing["configured"], true);
    EXPECT_EQ(listing["server"], std::string(KivAssets::defaultManifestURL));
    EXPECT_EQ(listing["hasCode"], false);
    EXPECT_EQ(listing["codeHint"], "");
    // The six keys are packs, root, configured, server, hasCode and codeHint; a new one has to be
    // added here.
    EXPECT_EQ(listing.size(), 6u);
}

TEST_F(PackListingTest, BundledVoicePackIsInstalledAndBuiltinWithoutUse) {
    // Creating every marker file in the bundle is enough to make the pack count as installed.
    for (const std::string& marker : KivAssets::pack("voice")->markers) putBundled(marker, std::string(4096, 'v'));
    json voice = packEntry(KivAssets::list(), "voice");
    EXPECT_EQ(voice["installed"], true);
    EXPECT_EQ(voice["builtin"], true);
    // Both "dirs" and "used" describe external folders only, so the bundled files do not show up
    // in them.
    EXPECT_EQ(voice["dirs"], json::array());
    EXPECT_FALSE(voice.contains("used"));
}

TEST_F(PackListingTest, PartialExternalPackShowsItsFoldersRecordAndUse) {
    // The three files come to 3145728 + 1048576 + 10 = 4194314 bytes, shown below as "4 MB".
    putExternal("aishell3/vits-aishell3.int8.onnx", std::string(3 * 1024 * 1024, 'a'));
    putExternal("matcha/model-steps-3.onnx", std::string(1024 * 1024, 'm'));
    putExternal("zipvoice/decoder.int8.onnx", std::string(10, 'z'));
    KivAssets::saveInstalled({{"voice", {{"version", "2024.3"}, {"at", 1712345678.25}}}});
    KivAssets::setURL("https://example.org/voice.zip", *KivAssets::pack("voice"));
    putExternal(".credential", "secret-code-1234\n");
    Settings::shared().set("assetManifestURL", "http://packs.local/api/manifest");

    json listing = KivAssets::list();
    json voice = packEntry(listing, "voice");
    // Three of the four folders are present, which is not enough for the pack to count as
    // installed.
    EXPECT_EQ(voice["installed"], false);
    EXPECT_EQ(voice["builtin"], false);
    EXPECT_EQ(voice["dirs"], (json{"aishell3", "matcha", "zipvoice"}));
    EXPECT_EQ(voice["dirCount"], 4);
    EXPECT_EQ(voice["used"], KivAssets::humanSize(KivAssets::externalSize(*KivAssets::pack("voice"))));
    EXPECT_EQ(voice["used"], "4 MB");
    EXPECT_EQ(voice["url"], "https://example.org/voice.zip");
    EXPECT_EQ(voice["localVersion"], "2024.3");
    EXPECT_DOUBLE_EQ(voice["installedAt"].get<double>(), 1712345678.25);
    EXPECT_EQ(listing["server"], "http://packs.local/api/manifest");
    EXPECT_EQ(listing["hasCode"], true);
    EXPECT_EQ(listing["codeHint"], "****1234");
    // The full access code must not appear anywhere in the listing, only its hint.
    EXPECT_EQ(listing.dump().find("secret-code"), std::string::npos);
}

TEST_F(PackListingTest, RecordMembersOfOtherTypesFallBackToDefaults) {
    putExternal("llm/bin/llama-server");
    // Both members have the wrong type, a number for the version and a string for the time. Each
    // falls back to its default without affecting "installed".
    KivAssets::saveInstalled({{"llm", {{"version", 3}, {"at", "yesterday"}}}});
    json llm = packEntry(KivAssets::list(), "llm");
    EXPECT_EQ(llm["installed"], true);
    EXPECT_EQ(llm["localVersion"], "");
    EXPECT_EQ(llm["installedAt"], 0);
    EXPECT_TRUE(llm["installedAt"].is_number_integer());

    KivAssets::saveInstalled({{"llm", {{"version", "1"}, {"at", 1700000000}}}});
    llm = packEntry(KivAssets::list(), "llm");
    EXPECT_EQ(llm["localVersion"], "1");
    // A recorded time comes out as a float even when it was saved as an integer, while the default
    // for a missing time is an integer.
    EXPECT_TRUE(llm["installedAt"].is_number_float());
    EXPECT_EQ(llm["installedAt"], 1700000000.0);
}

}  // namespace
}  // namespace kiv
