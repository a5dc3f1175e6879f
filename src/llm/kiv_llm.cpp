/*
 * Answers what the model manager has on disk and what it is running. Disk questions go through an
 * Inventory, which pairs the check of the server program with the list of weight files found.
 * Running questions go through runningEntry, which reads the slot map under the mutex. status()
 * joins both into the JSON report, while the constructor starts the cleanup of servers left by an
 * earlier run.
 */
#include "llm/kiv_llm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "common/paths.h"
#include "common/work_pool.h"
#include "llm/orphan_cleanup.h"
#include "packs/kiv_assets.h"

namespace kiv {
namespace {

using nlohmann::json;

// The error_code overload reports a failing lookup as false instead of throwing.
bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace

std::string KivLlm::slotKey(Kind kind) { return kind == Kind::chat ? "chat" : "embed"; }

KivLlm::KivLlm() : KivLlm(Timings{}) {}

KivLlm::KivLlm(Timings timings) : timings_(timings) {
    // The task captures the promise and the path but not the manager, so it can finish after the
    // manager is gone. The promise is held by a shared_ptr because it cannot be copied, and
    // share() lets several starts wait for the same result.
    auto gone = std::make_shared<std::promise<void>>();
    orphansGone_ = gone->get_future().share();
    runBlocking([gone, file = stateFilePath()] {
        orphan::killListedServers(file);
        gone->set_value();
    }, Priority::Utility);
}

KivLlm::~KivLlm() = default;

const std::vector<KivLlm::Model>& KivLlm::models() {
    // Order matters: installedModels() keeps it, so the first installed chat model is the one
    // listed first here.
    static const std::vector<Model> table = {
        {"qwen1_5-0_5b", Kind::chat, "Qwen1.5-0.5B（最快 · 理由较粗）", "qwen1_5-0_5b-chat-q4_k_m.gguf", "0.4 GB"},
        {"qwen1_5-1_8b", Kind::chat, "Qwen1.5-1.8B（推荐）", "qwen1_5-1_8b-chat-q4_k_m.gguf", "1.2 GB"},
        {"bge-small-zh", Kind::embed, "BGE-small-zh-v1.5（快）", "bge-small-zh-v1_5-q8_0.gguf", "25 MB"},
        {"bge-base-zh", Kind::embed, "BGE-base-zh-v1.5（更准 · 推荐）", "bge-base-zh-v1_5-q8_0.gguf", "105 MB"},
    };
    return table;
}

std::string KivLlm::stateFilePath() { return paths::join(paths::appDataDir(), "llm.pid"); }

std::string KivLlm::logFilePath() { return paths::join(paths::appDataDir(), "llm-server.log"); }

std::string KivLlm::modelsDir() const {
    auto pack = KivAssets::dir("llm");
    return pack ? *pack + "/models" : "";
}

std::string KivLlm::binDir() const {
    auto pack = KivAssets::dir("llm", "bin/llama-server");
    return pack ? *pack + "/bin" : "";
}

std::string KivLlm::programPath() const {
    std::string bin = binDir();
    return bin.empty() ? "" : bin + "/llama-server";
}

bool KivLlm::programUsable() const {
    std::string program = programPath();
    struct stat st {};
    // The regular-file test is needed because access() with X_OK also succeeds on a directory that
    // can be searched. stat follows links, so a link to the program counts.
    return !program.empty() && ::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(program.c_str(), X_OK) == 0;
}

std::vector<KivLlm::Model> KivLlm::installedModels() const {
    std::string dir = modelsDir();
    std::vector<Model> installed;
    for (const Model& model : models())
        if (exists(dir + "/" + model.file)) installed.push_back(model);
    return installed;
}

KivLlm::Inventory KivLlm::inventory() const { return {programUsable(), installedModels()}; }

// A model of either kind is enough here; embedAvailable() asks for an embedding model.
bool KivLlm::Inventory::available() const { return programUsable && !installed.empty(); }

bool KivLlm::Inventory::embedAvailable() const {
    if (!programUsable) return false;
    for (const Model& model : installed)
        if (model.kind == Kind::embed) return true;
    return false;
}

json KivLlm::Inventory::modelJsonList() const {
    json list = json::array();
    for (const Model& model : installed)
        list.push_back({{"id", model.id}, {"label", model.label}, {"size", model.gb}, {"kind", slotKey(model.kind)}});
    return list;
}

bool KivLlm::available() const { return inventory().available(); }

bool KivLlm::embedAvailable() const { return inventory().embedAvailable(); }

// The false is a filler: the list does not read programUsable, so the check of the program is
// spared.
json KivLlm::modelJsonList() const { return Inventory{false, installedModels()}.modelJsonList(); }

std::optional<KivLlm::Run> KivLlm::runningEntry(const std::string& slot) const {
    std::lock_guard lock(mutex_);
    auto it = runs_.find(slot);
    // An entry can exist while its server is still loading or after its process has ended, so both
    // are ruled out. The result is a copy, usable once the lock is released, and its shared_ptr
    // keeps the process handle alive.
    if (it == runs_.end() || !it->second.ready || !it->second.proc->running()) return std::nullopt;
    return it->second;
}

json KivLlm::slotJson(Kind kind, const Inventory& inventory) const {
    auto run = runningEntry(slotKey(kind));
    json slot = {
        {"available", kind == Kind::embed ? inventory.embedAvailable() : inventory.available()},
        {"running", run.has_value()},
        {"model", run ? run->model.id : ""},
        {"port", run ? run->port : 0},
    };
    if (run) slot["base"] = "http://127.0.0.1:" + std::to_string(run->port) + "/v1";
    return slot;
}

json KivLlm::status() const {
    Inventory now = inventory();
    json chat = slotJson(Kind::chat, now);
    json result = {
        {"available", now.available()},
        {"models", now.modelJsonList()},
        {"chat", chat},
        {"embed", slotJson(Kind::embed, now)},
        {"embedAvailable", now.embedAvailable()},
    };
    // Repeats the chat slot's fields at the top level. "base" is missing when chat is not running,
    // hence the contains() test, which keeps a null entry out of the result.
    for (const char* key : {"running", "model", "port", "base"})
        if (chat.contains(key)) result[key] = chat[key];
    return result;
}

std::string KivLlm::runningModel(Kind kind) const {
    auto run = runningEntry(slotKey(kind));
    return run ? run->model.id : "";
}

}  // namespace kiv
