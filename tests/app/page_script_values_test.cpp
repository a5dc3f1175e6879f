#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/bridge_wiring.h"
#include "bridge/capability_claims.h"
#include "bridge/page_script.h"
#include "bridge/run_secret.h"
#include "common/paths.h"
#include "llm/kiv_llm.h"
#include "server/kiv_http_server.h"
#include "support/shell_wiring.h"
#include "support/test_support.h"

namespace kiv {
namespace {

using nlohmann::json;

// Pack folders under <app data>/assets, and a resources folder standing for the bundle.
class PageScriptValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        paths::overrideAppDataDir(appData_.path());
        paths::overrideResourcesDir(bundle_.path());
    }
    void TearDown() override {
        paths::overrideAppDataDir("");
        paths::overrideResourcesDir("");
    }
    std::string external(const std::string& rel) const { return appData_.file("assets/" + rel); }
    std::string bundled(const std::string& rel) const { return bundle_.file(rel); }
    void putExternal(const std::string& rel) const { appData_.write("assets/" + rel, "x"); }
    void putBundled(const std::string& rel) const { bundle_.write(rel, "x"); }

    test::TempDir appData_;
    test::TempDir bundle_;
};

TEST_F(PageScriptValuesTest, NothingInstalledGivesEmptyTextsAndNoModels) {
    const KivLlm llm;  // in the test's own folders
    auto values = gatherPageScriptValues(std::nullopt, llm);
    for (const auto* text : {&values.piperExe, &values.piperModels, &values.sherpaExe, &values.meloDir,
                             &values.aishellDir, &values.matchaDir, &values.fanchenDir, &values.zipvoiceDir,
                             &values.espeakData})
        EXPECT_EQ(*text, "");
    EXPECT_EQ(values.appVersion, LANJUAN_VERSION);
    EXPECT_FALSE(values.appVersion.empty());
    EXPECT_EQ(values.llmInfo["available"], false);
    EXPECT_EQ(values.llmInfo["embedAvailable"], false);
    EXPECT_EQ(values.llmInfo["models"], llm.modelJsonList());
}

TEST_F(PageScriptValuesTest, EnginesAreFoundInThePackRootBeforeTheBundle) {
    putBundled("piper/piper");
    putBundled("piper/espeak-ng-data/phontab");
    putBundled("models/zh.onnx");
    putBundled("sherpa/bin/sherpa-onnx-offline-tts");
    putBundled("melo/model.int8.onnx");
    putExternal("melo/model.int8.onnx");
    putExternal("aishell3/vits-aishell3.int8.onnx");
    putExternal("matcha/tokens.txt");  // the folder exists but lacks its model
    putExternal("fanchen/vits-zh-hf-fanchen-C.onnx");
    putExternal("zipvoice/decoder.int8.onnx");

    const KivLlm llm;  // in the test's own folders
    auto values = gatherPageScriptValues(std::nullopt, llm);
    EXPECT_EQ(values.piperExe, bundled("piper/piper"));
    EXPECT_EQ(values.espeakData, bundled("piper/espeak-ng-data"));
    EXPECT_EQ(values.piperModels, bundled("models"));
    EXPECT_EQ(values.sherpaExe, bundled("sherpa/bin/sherpa-onnx-offline-tts"));
    EXPECT_EQ(values.meloDir, external("melo"));
    EXPECT_EQ(values.aishellDir, external("aishell3"));
    EXPECT_EQ(values.matchaDir, "");
    EXPECT_EQ(values.fanchenDir, external("fanchen"));
    EXPECT_EQ(values.zipvoiceDir, external("zipvoice"));
}

TEST_F(PageScriptValuesTest, ChatModelsOnlyMakeTheFeatureAvailableWithoutEmbedding) {
    putExternal("llm/bin/llama-server");
    ASSERT_EQ(::chmod(external("llm/bin/llama-server").c_str(), 0755), 0);
    const auto& chat = KivLlm::models().front();
    ASSERT_EQ(chat.kind, KivLlm::Kind::chat);
    putExternal("llm/models/" + chat.file);

    const KivLlm llm;  // in the test's own folders
    auto values = gatherPageScriptValues(std::nullopt, llm);
    EXPECT_EQ(values.llmInfo["available"], true);
    EXPECT_EQ(values.llmInfo["embedAvailable"], false);
    EXPECT_EQ(values.llmInfo["models"], llm.modelJsonList());
}

TEST_F(PageScriptValuesTest, TheBridgesScriptCarriesTheGatheredValuesAndTheTablesClaims) {
    putExternal("zipvoice/decoder.int8.onnx");
    const auto& wiring = test::shellWiring();
    auto script = KivBridge::create(wiring)->userScript();
    EXPECT_EQ(script.source,
              buildPageScript(wiring.pageScriptValues(), capabilityClaims(wiring.methods), bridgeRunSecret()));
    EXPECT_NE(script.source.find("dir: " + jsString(external("zipvoice"))), std::string::npos);
    EXPECT_EQ(script.allowList, pageScriptAllowList(wiring.pageScriptValues()));
}

// The script serves the server's origin (once it listens) and the fallback's folder, whose
// address is written the way the web view writes a loaded file's address.
TEST_F(PageScriptValuesTest, TheKernelIsLocatedAtTheServersOriginAndInTheBundlesFolder) {
    test::shellServices().server.stop();
    auto unserved = test::shellWiring().pageScriptValues();
    EXPECT_TRUE(unserved.kernelOrigins.empty());
    EXPECT_EQ(unserved.kernelFolderURL, "file://" + bundled("www") + "/");
    EXPECT_EQ(pageScriptAllowList(unserved), std::vector<std::string>{"file://" + bundled("www") + "/*"});

    test::shellServices().server.start();
    std::string port = std::to_string(test::shellServices().server.port());
    auto served = test::shellWiring().pageScriptValues();
    test::shellServices().server.stop();
    EXPECT_EQ(served.kernelOrigins, (std::vector<std::string>{"http://127.0.0.1:" + port, "http://localhost:" + port}));
    EXPECT_EQ(pageScriptAllowList(served), (std::vector<std::string>{"http://127.0.0.1/*", "http://localhost/*",
                                                                     "file://" + bundled("www") + "/*"}));
}

// Every claim in the declaration has its rows in the real table, and every row of a claimed
// group is really there: the declaration can never offer what nobody answers.
TEST(BridgeWiringTest, ClaimsFollowTheRowsTheTableReallyHas) {
    const auto& methods = test::shellWiring().methods;
    for (const char* method : {"jlog", "alwaysOnTop", "chrome", "pickFiles", "saveFile", "pickPath", "openURL",
                               "browserDirGet", "browserDirSet", "assetsList", "assetsSetUrl", "assetsReveal",
                               "llmStatus", "llmStart", "llmStop"})
        EXPECT_NE(methods.find(method), nullptr) << method;
    EXPECT_EQ(methods.find("Jlog"), nullptr);

    auto claims = capabilityClaims(methods);
    EXPECT_EQ(claims["groups"]["file"], true);
    EXPECT_EQ(claims["groups"]["window"], true);
    EXPECT_EQ(claims["groups"]["net"], true);
    EXPECT_EQ(claims["groups"]["tts"], methods.find("ttsSpeak") != nullptr);
    EXPECT_EQ(claims["groups"]["storage"], methods.find("storageClear") != nullptr);
    EXPECT_EQ(claims["groups"]["llm"], true);
    EXPECT_EQ(claims["ops"]["window.mini"], methods.find("miniWindow") != nullptr);
    // Nothing on this desktop opens a speech settings page, whatever the table holds.
    EXPECT_FALSE(claims["ops"].contains("tts.voiceSettings")) << claims["ops"].dump();
}

// The declaration is read off the rows alone: a group or an operation is claimed exactly when a
// row of the table declares it, and the proxy's "net" always.
TEST(CapabilityClaimsTest, ClaimsComeFromTheRowsThatDeclareThem) {
    BridgeTable table;
    auto none = capabilityClaims(table);
    for (const char* group : {"file", "window", "tts", "browser", "storage", "llm", "assets"})
        EXPECT_EQ(none["groups"][group], false) << group;
    EXPECT_EQ(none["groups"]["net"], true);  // the proxy is HTTP, not a bridge method
    for (const auto& [op, claimed] : none["ops"].items()) EXPECT_EQ(claimed, false) << op;

    auto noop = [](const BridgeRequest&) {};
    table.add("ttsSpeak", noop, {.group = "tts"});
    table.add("meloSynth", noop, {.ops = {"tts.builtin", "tts.meloMigration"}});
    table.add("zipvoiceSynth", noop);
    auto some = capabilityClaims(table);
    EXPECT_EQ(some["groups"]["tts"], true);
    EXPECT_EQ(some["groups"]["file"], false);
    EXPECT_EQ(some["ops"]["tts.builtin"], true);
    EXPECT_EQ(some["ops"]["tts.meloMigration"], true);
    EXPECT_EQ(some["ops"]["tts.defaultBuiltin"], false);  // Piper's row is not there
    EXPECT_EQ(some["ops"]["tts.check"], false);
}

}  // namespace
}  // namespace kiv
