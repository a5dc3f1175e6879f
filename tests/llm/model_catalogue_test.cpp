/*
 * Checks what the manager reports about models on disk without starting a server. The fixture
 * writes weights and a program into the external pack folder, and the tests compare
 * installedModels(), the availability calls and the status JSON with what was put there. Weights
 * decide what is listed, while availability also needs an executable llama-server. Several tests
 * change the folders after building the manager and ask again, so they also hold it to looking at
 * the disk on each call instead of remembering its first answer.
 */
#include <sys/stat.h>

#include <filesystem>

#include "llm/kiv_llm.h"
#include "packs/pack_roots.h"

namespace kiv {
namespace {

using nlohmann::json;

TEST(ModelTable, HoldsTheFourModelsInOrder) {
    struct Row {
        const char* id;
        KivLlm::Kind kind;
        const char* label;
        const char* file;
        const char* gb;
    };
    const Row expected[] = {
        {"qwen1_5-0_5b", KivLlm::Kind::chat, "Qwen1.5-0.5B（最快 · 理由较粗）", "qwen1_5-0_5b-chat-q4_k_m.gguf", "0.4 GB"},
        {"qwen1_5-1_8b", KivLlm::Kind::chat, "Qwen1.5-1.8B（推荐）", "qwen1_5-1_8b-chat-q4_k_m.gguf", "1.2 GB"},
        {"bge-small-zh", KivLlm::Kind::embed, "BGE-small-zh-v1.5（快）", "bge-small-zh-v1_5-q8_0.gguf", "25 MB"},
        {"bge-base-zh", KivLlm::Kind::embed, "BGE-base-zh-v1.5（更准 · 推荐）", "bge-base-zh-v1_5-q8_0.gguf", "105 MB"},
    };
    const auto& models = KivLlm::models();
    // An assertion and not an expectation, because the loop below indexes expected by the size of
    // the real table.
    ASSERT_EQ(models.size(), std::size(expected));
    for (size_t i = 0; i < models.size(); ++i) {
        EXPECT_EQ(models[i].id, expected[i].id);
        EXPECT_EQ(models[i].kind, expected[i].kind) << i;
        EXPECT_EQ(models[i].label, expected[i].label);
        EXPECT_EQ(models[i].file, expected[i].file);
        EXPECT_EQ(models[i].gb, expected[i].gb);
    }
    EXPECT_EQ(KivLlm::slotKey(KivLlm::Kind::chat), "chat");
    EXPECT_EQ(KivLlm::slotKey(KivLlm::Kind::embed), "embed");
}

class ModelCatalogueTest : public test::PackRoots {
protected:
    // Weights and program go into the external llm folder unless told otherwise.
    void putModel(const std::string& id) const {
        // An id that is not in the table writes nothing and raises no error, so a misspelt id
        // shows up later as a missing model.
        for (const auto& model : KivLlm::models())
            if (model.id == id) putExternal("llm/models/" + model.file, "gguf");
    }
    // The mode is set in both cases, so the result does not depend on the permissions the file was
    // created with.
    std::string putProgram(bool executable) const {
        std::string path = putExternal("llm/bin/llama-server", "#!/bin/sh\n");
        ::chmod(path.c_str(), executable ? 0755 : 0644);
        return path;
    }
    static std::vector<std::string> ids(const json& list) {
        std::vector<std::string> out;
        for (const json& item : list) out.push_back(item["id"]);
        return out;
    }
};

// The status entry of a slot with no server: the model is an empty string and the port 0, not null
// or left out.
json idleSlot(bool available) { return {{"available", available}, {"running", false}, {"model", ""}, {"port", 0}}; }

TEST_F(ModelCatalogueTest, WithoutThePackNothingIsAvailable) {
    KivLlm llm;
    EXPECT_TRUE(llm.installedModels().empty());
    EXPECT_FALSE(llm.available());
    EXPECT_FALSE(llm.embedAvailable());
    // The whole object is compared, so a key added to status() or dropped from it fails here.
    // Besides the two slots it carries running, model and port at the top level.
    json expected = {
        {"available", false}, {"models", json::array()}, {"chat", idleSlot(false)}, {"embed", idleSlot(false)},
        {"embedAvailable", false}, {"running", false}, {"model", ""}, {"port", 0},
    };
    EXPECT_EQ(llm.status(), expected);
    EXPECT_EQ(llm.runningModel(KivLlm::Kind::chat), "");
    EXPECT_EQ(llm.runningModel(KivLlm::Kind::embed), "");
}

TEST_F(ModelCatalogueTest, ModelsWithoutAnExecutableProgramAreListedButUnavailable) {
    putModel("qwen1_5-1_8b");
    putModel("bge-small-zh");
    KivLlm llm;
    // The first pass has no program file at all, the second has one with mode 0644. Both must give
    // the same answer, and the weights stay listed in each.
    for (bool withProgram : {false, true}) {
        if (withProgram) putProgram(false);
        EXPECT_FALSE(llm.available()) << withProgram;
        EXPECT_FALSE(llm.embedAvailable()) << withProgram;
        json models = llm.modelJsonList();
        EXPECT_EQ(models, (json{
                              {{"id", "qwen1_5-1_8b"}, {"label", "Qwen1.5-1.8B（推荐）"}, {"size", "1.2 GB"}, {"kind", "chat"}},
                              {{"id", "bge-small-zh"}, {"label", "BGE-small-zh-v1.5（快）"}, {"size", "25 MB"}, {"kind", "embed"}},
                          }));
        EXPECT_EQ(llm.status()["models"], models);
    }
}

TEST_F(ModelCatalogueTest, AProgramFolderIsNotAProgram) {
    putModel("qwen1_5-0_5b");
    // A directory normally carries execute bits, so a check of the permissions alone would accept
    // this one.
    std::filesystem::create_directories(externalRootPath() + "/llm/bin/llama-server");
    EXPECT_FALSE(KivLlm().available());
}

TEST_F(ModelCatalogueTest, EmbedOnlyAndChatOnlyPacks) {
    struct Case {
        std::vector<std::string> models;
        bool available, embedAvailable;
    };
    // Weights of either kind make available() true, and the chat slot reports the same value. So
    // the pack with just bge-base-zh gives true for both, while the one with just qwen1_5-0_5b
    // gives true and false.
    for (const Case& c : std::initializer_list<Case>{
             {{"bge-base-zh"}, true, true},
             {{"qwen1_5-0_5b"}, true, false},
             {{"qwen1_5-0_5b", "bge-base-zh"}, true, true},
         }) {
        // Clears the previous case's files; otherwise the bge-base-zh from the first case would
        // make embedAvailable true in the second.
        std::filesystem::remove_all(externalRootPath());
        putProgram(true);
        for (const auto& id : c.models) putModel(id);
        KivLlm llm;
        EXPECT_EQ(llm.available(), c.available) << c.models[0];
        EXPECT_EQ(llm.embedAvailable(), c.embedAvailable) << c.models[0];
        json status = llm.status();
        EXPECT_EQ(status["chat"]["available"], c.available);
        EXPECT_EQ(status["embed"]["available"], c.embedAvailable);
        EXPECT_EQ(status["embedAvailable"], c.embedAvailable);
    }
}

TEST_F(ModelCatalogueTest, ListsFollowTheTableNotTheInstallOrder) {
    putProgram(true);
    // Installed in an order that differs from the table's, so a list in order of creation would
    // fail.
    for (const char* id : {"bge-base-zh", "qwen1_5-1_8b", "bge-small-zh", "qwen1_5-0_5b"}) putModel(id);
    KivLlm llm;
    std::vector<std::string> tableOrder = {"qwen1_5-0_5b", "qwen1_5-1_8b", "bge-small-zh", "bge-base-zh"};
    EXPECT_EQ(ids(llm.modelJsonList()), tableOrder);
    std::vector<std::string> installed;
    for (const auto& model : llm.installedModels()) installed.push_back(model.id);
    EXPECT_EQ(installed, tableOrder);
}

TEST_F(ModelCatalogueTest, WeightsComeFromTheWinningPackFolder) {
    putBundled("llm/models/qwen1_5-0_5b-chat-q4_k_m.gguf");
    putBundled("llm/bin/llama-server");
    ::chmod((bundleRootPath() + "/llm/bin/llama-server").c_str(), 0755);
    // The same manager is asked before and after the external folder appears, so the winning
    // folder must be chosen anew on each call. The folders are not merged: the bundled
    // qwen1_5-0_5b disappears from the list.
    KivLlm llm;
    EXPECT_TRUE(llm.available());
    // An external llm folder hides the bundled weights and, lacking bin/llama-server, the program.
    putModel("bge-small-zh");
    EXPECT_EQ(ids(llm.modelJsonList()), std::vector<std::string>{"bge-small-zh"});
    EXPECT_FALSE(llm.available());
}

}  // namespace
}  // namespace kiv
