#pragma once
// The local model manager: the fixed model table, where the AI model pack keeps weights and
// llama-server, and the two server slots ("chat" and "embed") the page sees through status().
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "llm/server_process.h"

namespace kiv {

class KivLlm {
public:
    // The raw value of a kind is its slot key.
    enum class Kind { chat, embed };
    static std::string slotKey(Kind kind);

    struct Model {
        std::string id;
        Kind kind;
        std::string label;
        std::string file;  // GGUF weights inside the pack's models folder
        std::string gb;    // size text, reported as "size"
    };

    struct Run {
        std::shared_ptr<ServerProcess> proc;
        Model model;
        int port = 0;
        std::chrono::steady_clock::time_point last;  // last hand-out to the page
    };

    // The one manager the application uses, created on first use.
    static KivLlm& shared();
    // Kills servers a crashed earlier run left behind (listed in the state file) before the
    // manager can be used. Tests build their own managers against their own folders.
    KivLlm();
    KivLlm(const KivLlm&) = delete;
    KivLlm& operator=(const KivLlm&) = delete;

    // The model table, in table order.
    static const std::vector<Model>& models();
    // "llm.pid" in the application data folder: one "slot|pid|model|port" line per server.
    static std::string stateFilePath();

    std::vector<Model> installedModels() const;
    bool available() const;
    bool embedAvailable() const;
    nlohmann::json modelJsonList() const;
    nlohmann::json status() const;
    // The id of the model the slot serves, "" when the slot is not running.
    std::string runningModel(Kind kind) const;

    // Puts a launched server into its model's slot, replacing the slot's previous entry.
    void recordRun(Run run);

private:
    std::string modelsDir() const;
    std::string binDir() const;
    std::string programPath() const;
    bool programUsable() const;

    // One look at the pack: status() asks the same questions several times, and the page may
    // poll it, so they are answered from a single pass over the file system.
    struct Inventory {
        bool programUsable = false;
        std::vector<Model> installed;
        bool available() const;
        bool embedAvailable() const;
        nlohmann::json modelJsonList() const;
    };
    Inventory inventory() const;

    // The slot's entry when its process is still running.
    std::optional<Run> runningEntry(Kind kind) const;
    nlohmann::json slotJson(Kind kind, const Inventory& inventory) const;
    void killOrphan();

    mutable std::mutex mutex_;  // guards runs_
    std::map<std::string, Run> runs_;
};

}  // namespace kiv
