#pragma once
// One run of an offline engine program: the command line prepared on the main thread, the run
// and the reading of its WAV on a work-pool thread.
#include <chrono>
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
    std::string timeoutFailure;  // followed by the limit in seconds and kTimeoutEnd
    // A run still going after this is ended with everything it started.
    std::chrono::milliseconds timeLimit{0};
};

inline constexpr const char* kTimeoutEnd = " 秒内没有完成），已停止";

// How long one run may take: a fixed allowance for loading the models, and more for every
// character of the text, since the engines take time in proportion to the audio they make.
struct EngineTimeLimit {
    std::chrono::milliseconds base{60'000};
    std::chrono::milliseconds perCharacter{500};
    std::chrono::milliseconds forText(const std::string& text) const;
};

// Either a job to run or the failure text to reply at once.
struct PreparedJob {
    std::optional<EngineJob> job;
    std::string failure;
};

// From the page's args, with the programs and voice folders found through the pack folders.
// The output file is named in `tempDir`; the job may run as long as `limit` allows its text.
PreparedJob preparePiper(const nlohmann::json& args, const std::string& tempDir, const EngineTimeLimit& limit);
PreparedJob prepareMelo(const nlohmann::json& args, const std::string& tempDir, const EngineTimeLimit& limit);
PreparedJob prepareZipvoice(const nlohmann::json& args, const std::string& tempDir, const EngineTimeLimit& limit);

struct EngineResult {
    bool ok = false;
    std::string value;  // the Base64 text of the WAV, or the failure text
};

// Blocking: runs the engine, waits for it (at most its time limit) and reads what it wrote.
EngineResult runEngine(const EngineJob& job);

// The last three non-empty lines of an engine's standard error joined by " | ", or "无输出".
// Output that is not UTF-8 counts as none. `truncated`: the text starts inside a line.
std::string stderrTail(const std::string& text, bool truncated);

}  // namespace kiv::speech
