// Voice zips unpacked with real archives, malicious ones included, and the model listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "packs/pack_roots.h"
#include "speech/voice_import.h"
#include "support/bridge_fixture.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;
using kiv::speech::importVoiceZip;
using kiv::speech::voicesDir;

namespace {

using kiv::test::ZipEntry;

// The stream is a temporary, so it is flushed and closed at the end of its own statement; the zip
// is complete on disk before the path is returned. An existing file of that name is overwritten.
std::string makeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    std::ofstream(path, std::ios::binary) << kiv::test::buildZip(entries);
    return path;
}

// Every path below the folder, relative, links not followed.
std::set<std::string> listing(const std::string& folder) {
    std::set<std::string> out;
    // The iterator's constructor throws when the folder does not exist, so callers must know it is
    // there or check first.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        out.insert(it->path().lexically_relative(folder).string());
    return out;
}

// A file that cannot be opened reads as an empty string, so comparing with the expected text also
// catches a missing file.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// gtest builds a new fixture for each test, so zips written to work_ are not shared between tests.
class VoiceImport : public kiv::test::PackRoots {
protected:
    kiv::test::TempDir work_;
};

}  // namespace

TEST_F(VoiceImport, UnpacksIntoAFreshFolderWithSubfolders) {
    std::string zip = makeZip(work_.file("voices.zip"), {ZipEntry::dir("voice/"),
                                                         ZipEntry::file("voice/my-voice.onnx", "model", true),
                                                         ZipEntry::file("voice/my-voice.onnx.json", "{}"),
                                                         ZipEntry::file("readme.txt", "说明"),
                                                         ZipEntry::link("voice/current", "my-voice.onnx")});
    // The second argument is the time in seconds, passed in so that the folder name is
    // predictable.
    auto result = importVoiceZip(zip, 1700000000);
    ASSERT_TRUE(result.ok) << result.value;
    EXPECT_EQ(result.value, voicesDir() + "/1700000000");
    // Whole sets are compared, so an unexpected extra file fails as surely as a missing one.
    EXPECT_EQ(listing(result.value), (std::set<std::string>{"voice", "voice/my-voice.onnx", "voice/my-voice.onnx.json",
                                                            "voice/current", "readme.txt"}));
    EXPECT_EQ(read(result.value + "/voice/current"), "model") << "a link inside the folder is kept";
    EXPECT_EQ(read(result.value + "/readme.txt"), "说明");
    EXPECT_EQ(kiv::speech::piperModelList(result.value), nlohmann::json::array()) << "the listing is not recursive";
    // Of the three entries in voice, just my-voice.onnx counts as a model: neither the .onnx.json
    // beside it nor the link, which has no .onnx ending, is listed.
    EXPECT_EQ(kiv::speech::piperModelList(result.value + "/voice"),
              (nlohmann::json{{{"id", "my-voice"}, {"name", "my-voice"}}}));
}

TEST_F(VoiceImport, TwoImportsInOneSecondBothSurvive) {
    std::string first = makeZip(work_.file("a.zip"), {ZipEntry::file("a.onnx", "A")});
    std::string second = makeZip(work_.file("b.zip"), {ZipEntry::file("b.onnx", "B")});
    auto a = importVoiceZip(first, 1700000001);
    auto b = importVoiceZip(second, 1700000001);
    // The same zip again still gets a folder of its own: a taken name gets a suffix counting from
    // 2, so the three imports end in 1700000001, 1700000001-2 and 1700000001-3.
    auto c = importVoiceZip(second, 1700000001);
    ASSERT_TRUE(a.ok && b.ok && c.ok);
    EXPECT_TRUE(a.value.ends_with("/1700000001"));
    EXPECT_TRUE(b.value.ends_with("/1700000001-2"));
    EXPECT_TRUE(c.value.ends_with("/1700000001-3"));
    EXPECT_EQ(read(a.value + "/a.onnx"), "A");
    EXPECT_EQ(read(b.value + "/b.onnx"), "B");
}

TEST_F(VoiceImport, MaliciousZipsWriteNothingAnywhere) {
    // Where an escaping entry would land if it were obeyed.
    std::string outside = appDataPath() + "/escaped";
    fs::create_directories(outside);
    std::ofstream(outside + "/victim") << "keep";
    // Order matters inside each zip. The first has a harmless entry before the bad one, so a
    // half-done import must be undone; the last three create a link and then write through it or
    // onto it.
    const std::vector<std::vector<ZipEntry>> zips = {
        {ZipEntry::file("good.onnx", "x"), ZipEntry::file("../../escaped/dotdot.txt", "x")},
        {ZipEntry::file("ok/../../escaped/inner.txt", "x")},
        {ZipEntry::file(outside + "/absolute.txt", "x")},
        {ZipEntry::link("out", outside), ZipEntry::file("out/through-link.txt", "x")},
        {ZipEntry::link("up", "../../escaped"), ZipEntry::file("up/through-relative-link.txt", "x")},
        {ZipEntry::link("victim", outside + "/victim"), ZipEntry::file("victim", "overwritten")},
    };
    for (size_t i = 0; i < zips.size(); ++i) {
        // On failure value carries the message for the user instead of a folder. The same time can
        // serve every round because a failed import leaves no folder to collide with.
        auto result = importVoiceZip(makeZip(work_.file("evil.zip"), zips[i]), 1700000002);
        EXPECT_FALSE(result.ok) << "zip " << i;
        EXPECT_EQ(result.value, "解压失败：请确认是有效的 zip 语音包");
        EXPECT_EQ(listing(outside), (std::set<std::string>{"victim"})) << "zip " << i;
        EXPECT_EQ(read(outside + "/victim"), "keep");
        EXPECT_TRUE(listing(voicesDir()).empty()) << "zip " << i << " left its folder behind";
    }
}

TEST_F(VoiceImport, BadInputLeavesNothingBehind) {
    std::string notZip = work_.write("voice.zip", "this is not a zip archive");
    std::string noise(200000, '\0');
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(7);
    for (auto& c : noise) c = static_cast<char>(random());  // incompressible, so the zip is large
    std::string zip = makeZip(work_.file("good.zip"), {ZipEntry::file("v.onnx", noise, true)});
    // A zip keeps its central directory at the end, so the first 1000 bytes of an archive of about
    // 200000 hold the start of the entry but no directory.
    std::string truncated = work_.write("truncated.zip", read(zip).substr(0, 1000));
    struct Case {
        std::string path;
        std::string text;
    };
    // The first three paths name no regular file and get the message about choosing one; the last
    // two exist but fail while being unpacked.
    const Case cases[] = {
        {"", "请选择有效的 zip 语音包"},
        {work_.file("missing.zip"), "请选择有效的 zip 语音包"},
        {work_.path(), "请选择有效的 zip 语音包"},
        {notZip, "解压失败：请确认是有效的 zip 语音包"},
        {truncated, "解压失败：请确认是有效的 zip 语音包"},
    };
    for (const auto& c : cases) {
        auto result = importVoiceZip(c.path, 1700000003);
        EXPECT_FALSE(result.ok) << c.path;
        EXPECT_EQ(result.value, c.text) << c.path;
    }
    std::error_code ec;
    // The existence test comes first because listing() throws on a missing folder, and here the
    // imports may never have created it.
    EXPECT_TRUE(!fs::exists(voicesDir(), ec) || listing(voicesDir()).empty());
}

TEST_F(VoiceImport, ModelListNamesAndFolders) {
    std::string bundled = putBundled("models/zh_CN-huayan-medium.onnx");
    putBundled("models/zh_CN-huayan-medium.onnx.json");
    putBundled("models/en_US-amy-low.onnx");
    kiv::test::TempDir mine;
    // These cover the naming rules: only the final .onnx is cut, so a.int8.onnx becomes a.int8;
    // CAPS.ONNX is left out because the ending is matched by case; notes.txt is no model.
    for (const char* name : {"my-voice.onnx", "a.int8.onnx", "CAPS.ONNX", "zh_CN-huayan-x_low.onnx", "notes.txt"})
        mine.write(name, "x");
    kiv::test::Page page;
    auto list = [&](const std::string& dir) {
        // Replies pile up in scripts across calls, so the count is taken before sending and the
        // wait is for one more.
        size_t before = page.scripts->size();
        // An ASSERT macro returns void and cannot be used in a lambda that returns a value, hence
        // EXPECT.
        EXPECT_TRUE(page.sendAndWait(
            nlohmann::json({{"id", "l"}, {"method", "piperModels"}, {"args", {{"dir", dir}}}}).dump(), before + 1));
        return kiv::test::parseReply(page.scripts->back().text)->value;
    };
    // Entries come ordered by id, not in the order the files were put there.
    EXPECT_EQ(list(""), (nlohmann::json{{{"id", "en_US-amy-low"}, {"name", "Amy · 英文女声（AI · 极速）"}},
                                        {{"id", "zh_CN-huayan-medium"}, {"name", "花颜 · 中文女声（AI · 离线）"}}}));
    // A folder that does not exist falls back to the bundled models, just as an empty dir does.
    EXPECT_EQ(list(work_.file("absent")), list(""));
    // The readable name is derived from the file name, so a known voice in the user's own folder
    // gets one too, while unknown names are shown as they are.
    EXPECT_EQ(list(mine.path()), (nlohmann::json{{{"id", "a.int8"}, {"name", "a.int8"}},
                                                 {{"id", "my-voice"}, {"name", "my-voice"}},
                                                 {{"id", "zh_CN-huayan-x_low"}, {"name", "花颜 · 中文女声（AI · 极速）"}}}));
}

TEST_F(VoiceImport, ExtractZipRowRepliesWithTheFolder) {
    std::string zip = makeZip(work_.file("v.zip"), {ZipEntry::file("v.onnx", "x")});
    kiv::test::Page page;
    ASSERT_TRUE(page.sendAndWait(nlohmann::json({{"id", "z"}, {"method", "extractZip"}, {"args", {{"zip", zip}}}}).dump(), 1));
    auto reply = kiv::test::parseReply(page.scripts->back().text);
    // This must stop the test on failure, since the next line dereferences reply.
    ASSERT_TRUE(reply && reply->ok) << page.scripts->back().text;
    // The request carries no time, so the folder name cannot be predicted and is taken from the
    // reply.
    EXPECT_TRUE(fs::exists(reply->value.get<std::string>() + "/v.onnx"));
}
