#pragma once
// A model pack whose llama-server is the stand-in (tests/llm/llama_server_stand_in.cpp), with
// helpers to start servers from worker threads while the main context runs, and to read what
// the stand-ins wrote into the server log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/files.h"
#include "llm/kiv_llm.h"
#include "llm/llm_error.h"
#include "packs/pack_roots.h"

namespace kiv::test {

// What one start gave: the reply, or the error's text.
struct Started {
    nlohmann::json reply;
    std::optional<std::string> error;
    bool ok() const { return !error; }
};

class ModelServers : public PackRoots {
protected:
    void SetUp() override {
        PackRoots::SetUp();
        namespace fs = std::filesystem;
        fs::create_directories(externalRootPath() + "/llm/bin");
        fs::create_symlink(LLAMA_SERVER_STAND_IN, program());
    }
    void TearDown() override {
        // Anything a test left running goes before its folders do.
        for (auto& llm : managers_) llm->shutDown();
        managers_.clear();
        PackRoots::TearDown();
    }

    std::string program() const { return externalRootPath() + "/llm/bin/llama-server"; }
    static const KivLlm::Model& model(const std::string& id) {
        for (const auto& m : KivLlm::models())
            if (m.id == id) return m;
        throw std::invalid_argument(id);
    }
    std::string modelPath(const std::string& id) const { return externalRootPath() + "/llm/models/" + model(id).file; }
    // The stand-in reads its behaviour from the weights file (see the stand-in's header).
    void putModel(const std::string& id, const std::string& behaviour = "") const {
        putExternal("llm/models/" + model(id).file, "GGUF stand-in\n" + behaviour);
    }
    void removeModel(const std::string& id) const { std::filesystem::remove(modelPath(id)); }

    // A manager with short waits; shut down at the end of the test.
    KivLlm& manager(KivLlm::Timings timings = shortTimings()) {
        managers_.push_back(std::make_unique<KivLlm>(timings));
        return *managers_.back();
    }
    static KivLlm::Timings shortTimings() {
        KivLlm::Timings t;
        t.bootTimeout = std::chrono::seconds(20);
        return t;
    }

    // ensure() on a thread of its own, as the work pool runs it.
    static std::future<Started> startAsync(KivLlm& llm, const std::string& id) {
        return std::async(std::launch::async, [&llm, id] {
            try {
                return Started{llm.ensure(id), std::nullopt};
            } catch (const LlmError& e) {
                return Started{nullptr, std::string(e.what())};
            }
        });
    }
    // Waits for the start while the main context runs (exit notices and timers live there).
    static Started await(std::future<Started>& start) {
        EXPECT_TRUE(pumpUntil([&] { return start.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              std::chrono::seconds(60)));
        return start.get();
    }
    static Started start(KivLlm& llm, const std::string& id) {
        auto pending = startAsync(llm, id);
        return await(pending);
    }

    std::string serverLog() const { return files::read(KivLlm::logFilePath()).value_or(""); }
    // The command lines the stand-ins were started with, in start order, with their pids.
    struct Launch {
        pid_t pid;
        std::string argv;
    };
    std::vector<Launch> launches() const {
        std::vector<Launch> out;
        static const std::regex line(R"(stand-in: pid (\d+) argv: (.*))");
        std::string log = serverLog();
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
            out.push_back({static_cast<pid_t>(std::stoi((*it)[1])), (*it)[2]});
        return out;
    }
    size_t logCount(const std::string& text) const {
        std::string log = serverLog();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    std::optional<std::string> stateFile() const { return files::read(KivLlm::stateFilePath()); }
    static std::string stateLine(const std::string& slot, pid_t pid, const std::string& id, int port) {
        return slot + "|" + std::to_string(pid) + "|" + id + "|" + std::to_string(port);
    }

private:
    std::vector<std::unique_ptr<KivLlm>> managers_;
};

}  // namespace kiv::test
