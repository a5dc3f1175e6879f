/*
 * Checks the fixed pack table and what KivAssets works out from the disk about its packs: which
 * folder serves a name, whether a pack is installed or built in, and how much its external copy
 * takes up. Tests plant files with putExternal and putBundled, then query. An external folder
 * hides the bundled one of the same name, while markers, the files that prove a pack complete, may
 * come from either root. The last test covers how sizes are worded.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <filesystem>

#include "packs/kiv_assets.h"
#include "packs/pack_roots.h"

namespace kiv {
namespace {

using test::PackRoots;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These two rely on the table order that HoldsTheTwoPacksInOrder pins down; swapping the entries
// would swap the packs under the other tests.
const Pack& voice() { return KivAssets::packs().at(0); }
const Pack& llm() { return KivAssets::packs().at(1); }

TEST(PackTable, HoldsTheTwoPacksInOrder) {
    const auto& table = KivAssets::packs();
    // Stops here on a wrong size, because the indexing below would otherwise run past the end.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].id, "voice");
    EXPECT_EQ(table[0].name, "高级音色包");
    EXPECT_EQ(table[0].desc, "AISHELL3 多音色 · Matcha 中文女声 · 梵辰 C · ZipVoice 声音克隆");
    EXPECT_THAT(table[0].dirs, ElementsAre("aishell3", "matcha", "fanchen", "zipvoice"));
    EXPECT_THAT(table[0].markers, ElementsAre("aishell3/vits-aishell3.int8.onnx", "matcha/model-steps-3.onnx",
                                              "fanchen/vits-zh-hf-fanchen-C.onnx", "zipvoice/decoder.int8.onnx"));
    EXPECT_EQ(table[0].size, "约 490 MB");
    EXPECT_EQ(table[0].urlKey, "assetURL.voice");
    EXPECT_EQ(table[1].id, "llm");
    EXPECT_EQ(table[1].name, "AI 模型包");
    EXPECT_EQ(table[1].desc, "Qwen1.5 0.5B/1.8B 文本模型 + BGE 向量模型 + llama-server（全离线）");
    EXPECT_THAT(table[1].dirs, ElementsAre("llm"));
    EXPECT_THAT(table[1].markers, ElementsAre("llm/bin/llama-server"));
    EXPECT_EQ(table[1].size, "约 1.7 GB");
    EXPECT_EQ(table[1].urlKey, "assetURL.llm");
}

TEST(PackTable, LooksUpIdsExactly) {
    EXPECT_EQ(KivAssets::pack("llm")->name, "AI 模型包");
    EXPECT_EQ(KivAssets::pack("voice")->name, "高级音色包");
    // No match gives a null pointer; case and a trailing space both count as differences.
    EXPECT_EQ(KivAssets::pack("LLM"), nullptr);
    EXPECT_EQ(KivAssets::pack("llm "), nullptr);
    EXPECT_EQ(KivAssets::pack(""), nullptr);
}

using PackRootsTest = PackRoots;

TEST_F(PackRootsTest, RootsFollowTheDataAndResourcesFolders) {
    // The external root is the assets folder inside the data folder, whereas the bundle root is
    // the resources folder itself.
    EXPECT_EQ(KivAssets::externalRoot(), externalRootPath());
    EXPECT_EQ(KivAssets::bundleRoot(), bundleRootPath());
    // Reading does not create the external root.
    EXPECT_FALSE(KivAssets::dir("llm"));
    EXPECT_FALSE(std::filesystem::exists(externalRootPath()));
}

TEST_F(PackRootsTest, DirPrefersTheExternalFolder) {
    putBundled("llm/bin/llama-server");
    EXPECT_EQ(KivAssets::dir("llm"), bundleRootPath() + "/llm");
    // This folder lacks the server program that the bundled one has, yet it wins: with no file
    // required, the folder's existence decides.
    putExternal("llm/models/a.gguf");
    EXPECT_EQ(KivAssets::dir("llm"), externalRootPath() + "/llm");
    EXPECT_FALSE(KivAssets::dir("piper"));
}

TEST_F(PackRootsTest, DirRequiringDoesNotFallBackWhenTheExternalFolderLacksTheFile) {
    putBundled("llm/bin/llama-server");
    EXPECT_EQ(KivAssets::dir("llm", "bin/llama-server"), bundleRootPath() + "/llm");
    putExternal("llm/models/a.gguf");
    // The incomplete external folder still hides the bundled one, so the answer is nothing,
    // although the bundle has the file.
    EXPECT_FALSE(KivAssets::dir("llm", "bin/llama-server"));
    putExternal("llm/bin/llama-server");
    EXPECT_EQ(KivAssets::dir("llm", "bin/llama-server"), externalRootPath() + "/llm");
}

TEST_F(PackRootsTest, DirIgnoresDanglingLinks) {
    std::filesystem::create_directories(externalRootPath());
    ASSERT_EQ(::symlink("/nonexistent/lanjuan-target", (externalRootPath() + "/melo").c_str()), 0);
    // The link's entry exists but its target does not, so it counts as no folder at all. That is
    // why the bundle can serve melo below, unlike the incomplete llm folder in the test above.
    EXPECT_FALSE(KivAssets::dir("melo"));
    putBundled("melo/model.int8.onnx");
    EXPECT_EQ(KivAssets::dir("melo", "model.int8.onnx"), bundleRootPath() + "/melo");
}

TEST_F(PackRootsTest, NothingAnywhere) {
    for (const Pack& pack : KivAssets::packs()) {
        EXPECT_FALSE(KivAssets::isInstalled(pack)) << pack.id;
        EXPECT_FALSE(KivAssets::isBuiltin(pack)) << pack.id;
        EXPECT_THAT(KivAssets::installedDirs(pack), IsEmpty()) << pack.id;
        EXPECT_EQ(KivAssets::externalSize(pack), 0) << pack.id;
    }
}

TEST_F(PackRootsTest, BundleOnlyPackIsInstalledAndBuiltinWithoutExternalDirs) {
    for (const std::string& marker : voice().markers) putBundled(marker, std::string(1000, 'v'));
    EXPECT_TRUE(KivAssets::isInstalled(voice()));
    EXPECT_TRUE(KivAssets::isBuiltin(voice()));
    // Both this and externalSize look at the external root only, so a bundled pack gives no
    // folders and size 0.
    EXPECT_THAT(KivAssets::installedDirs(voice()), IsEmpty());
    EXPECT_EQ(KivAssets::externalSize(voice()), 0);
    EXPECT_FALSE(KivAssets::isInstalled(llm()));
}

TEST_F(PackRootsTest, ExternalOnlyPackIsInstalledButNotBuiltin) {
    putExternal("llm/bin/llama-server");
    EXPECT_TRUE(KivAssets::isInstalled(llm()));
    EXPECT_FALSE(KivAssets::isBuiltin(llm()));
    EXPECT_THAT(KivAssets::installedDirs(llm()), ElementsAre("llm"));
}

TEST_F(PackRootsTest, MarkersMayBeSplitBetweenTheRoots) {
    putExternal("aishell3/vits-aishell3.int8.onnx");
    putExternal("matcha/model-steps-3.onnx");
    putBundled("fanchen/vits-zh-hf-fanchen-C.onnx");
    // Three of the four markers are present, two external and one bundled; the zipvoice one is
    // still missing.
    EXPECT_FALSE(KivAssets::isInstalled(voice()));
    EXPECT_TRUE(KivAssets::isBuiltin(voice()));  // one bundled marker is enough
    putBundled("zipvoice/decoder.int8.onnx");
    EXPECT_TRUE(KivAssets::isInstalled(voice()));
}

TEST_F(PackRootsTest, PartialExternalPackListsPresentDirsInTableOrder) {
    // Created with zipvoice first, so the expected order can only come from the pack's dirs list.
    // The missing fanchen keeps the pack from counting as installed.
    putExternal("zipvoice/decoder.int8.onnx");
    putExternal("aishell3/vits-aishell3.int8.onnx");
    putExternal("matcha/model-steps-3.onnx");
    EXPECT_FALSE(KivAssets::isInstalled(voice()));
    EXPECT_THAT(KivAssets::installedDirs(voice()), ElementsAre("aishell3", "matcha", "zipvoice"));
}

TEST_F(PackRootsTest, PackWithoutMarkersCountsAsInstalledButNotBuiltin) {
    // The empty braces are the markers. With none to look for, "every marker is found" holds and
    // "at least one is bundled" does not.
    Pack bare{"bare", "bare", "", {"bare"}, {}, "", "assetURL.bare"};
    EXPECT_TRUE(KivAssets::isInstalled(bare));
    EXPECT_FALSE(KivAssets::isBuiltin(bare));
}

// lstat measures a link itself, not the file it points to.
int64_t ownSize(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_size;
}

TEST_F(PackRootsTest, ExternalSizeAddsEveryEntryWithoutFollowingLinks) {
    std::string big = putExternal("llm/models/a.gguf", std::string(300000, 'a'));
    std::string small = putExternal("llm/bin/llama-server", std::string(1234, 'b'));
    std::string outside = putBundled("outside.bin", std::string(5000000, 'c'));
    std::string link = externalRootPath() + "/llm/models/link.gguf";
    // The link leads to 5,000,000 bytes outside the pack. Following it would add them to the sum.
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    putBundled("llm/models/bundled.gguf", std::string(7000, 'd'));

    std::string llmDir = externalRootPath() + "/llm";
    // Folder and link sizes depend on the file system, so they are measured, not written as
    // constants. The models and bin folders count, but the llm folder itself does not.
    int64_t expected = ownSize(big) + ownSize(small) + ownSize(link) + ownSize(llmDir + "/models") + ownSize(llmDir + "/bin");
    EXPECT_EQ(KivAssets::externalSize(llm()), expected);
    // A check that does not lean on ownSize: the two files come to 301,234 bytes, far below the
    // limit unless the link is followed.
    EXPECT_LT(KivAssets::externalSize(llm()), 5000000);
}

TEST_F(PackRootsTest, ExternalSizeSumsOnlyThePacksOwnFolders) {
    std::string a = putExternal("aishell3/x.onnx", std::string(1000, 'a'));
    std::string m = putExternal("matcha/y.onnx", std::string(2000, 'm'));
    putExternal("llm/bin/llama-server", std::string(4000, 'l'));
    // 1000 + 2000 bytes: the 4000 in llm belong to the other pack, and the aishell3 and matcha
    // folders themselves are not counted.
    EXPECT_EQ(KivAssets::externalSize(voice()), ownSize(a) + ownSize(m));
}

TEST(HumanSize, FormatsLikeThePackPageUnderAnyLocale) {
    constexpr int64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;
    struct Case {
        int64_t bytes;
        const char* text;
    };
    // Zero and negative sizes give no text. Halves round to the even number, so 1.5 MiB and 2.5
    // MiB both read "2 MB". The unit is chosen from the bytes before rounding: one byte below a
    // GiB stays in MB and rounds up to "1024 MB", not "1.00 GB".
    const std::initializer_list<Case> cases = {
        {0, ""},
        {-5, ""},
        {1, "<1 MB"},
        {512 * KiB, "<1 MB"},
        {MiB - 1, "<1 MB"},
        {MiB, "1 MB"},
        {MiB + MiB / 2, "2 MB"},
        {MiB * 5 / 2, "2 MB"},
        {490 * MiB, "490 MB"},
        {GiB - 1, "1024 MB"},
        {GiB, "1.00 GB"},
        {GiB * 17 / 10, "1.70 GB"},
        {int64_t{5000} * GiB, "5000.00 GB"},
    };
    // Under a comma locale, printf-style formatting would write "1,70 GB"; the text must be the
    // same in both.
    for (const char* locale : {"C", test::kCommaLocale}) {
        test::ScopedLocale scoped(locale);
        // A locale that cannot be set leaves the previous one active, and the comma case would
        // then pass without testing anything.
        ASSERT_TRUE(scoped.active()) << locale << " is missing: scripts/install-deps.sh generates it";
        for (const Case& c : cases) EXPECT_EQ(KivAssets::humanSize(c.bytes), c.text) << c.bytes << " under " << locale;
    }
}

}  // namespace
}  // namespace kiv
