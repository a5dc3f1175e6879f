#pragma once
// One run of an offline engine program: the command line prepared on the main thread, the run
// and the reading of its WAV on a work-pool thread.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/process.h"

namespace kiv::speech {

struct EngineJob {
    Process::Options process;
    std::string outputPath;     // the WAV the engine writes; always deleted after the run
    std::string launchFailure;  // followed by the system's description of the error
    std::string synthFailure;   // followed by the exit status, "）：" and the stderr tail
};

// Either a job to run or the failure text to reply at once.
struct PreparedJob {
    std::optional<EngineJob> job;
    std::string failure;
};

// From the page's args, with the programs and voice folders found through the pack folders.
// The output file is named in `tempDir`.
PreparedJob preparePiper(const nlohmann::json& args, const std::string& tempDir);
PreparedJob prepareMelo(const nlohmann::json& args, const std::string& tempDir);
PreparedJob prepareZipvoice(const nlohmann::json& args, const std::string& tempDir);

struct EngineResult {
    bool ok = false;
    std::string value;  // the Base64 text of the WAV, or the failure text
};

// Blocking: runs the engine, waits for it and reads what it wrote.
EngineResult runEngine(const EngineJob& job);

// The last three non-empty lines of an engine's standard error joined by " | ", or "无输出".
// Output that is not UTF-8 counts as none. `truncated`: the text starts inside a line.
std::string stderrTail(const std::string& text, bool truncated);

}  // namespace kiv::speech
