/*
 * Builds the command line for one run of an offline speech engine, then runs it and brings back
 * the audio. The prepare functions check that the program and its main voice files can be found,
 * and return either a filled job or a message to show; they start nothing themselves. They share
 * baseJob for the process settings, failure texts and time limit, and then add their own
 * arguments. runEngine later takes the finished job, waits for the process, and turns the WAV it
 * left on disk into Base64 or a failure text. The output path ties the two halves together: it is
 * passed to the engine as an argument and kept in the job for reading and deleting.
 */
#include "speech/engine_job.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "common/base64.h"
#include "common/files.h"
#include "common/json.h"
#include "common/paths.h"
#include "common/trim.h"
#include "packs/kiv_assets.h"
#include "speech/model_files.h"

namespace kiv::speech {
namespace {

namespace fs = std::filesystem;

// An empty path and a directory both count as missing. The error_code overloads keep an unreadable
// path from throwing.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec) && !fs::is_directory(path, ec);
}

std::string folderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// The file inside the named pack folder that holds it, "" when there is none.
std::string packFile(const std::string& folder, const std::string& file) {
    auto dir = KivAssets::dir(folder, file);
    return dir ? paths::join(*dir, file) : std::string();
}

// `requiring` is a file the folder must hold to count as the pack; "" means no such folder was
// found.
std::string packFolder(const std::string& folder, const std::string& requiring) {
    return KivAssets::dir(folder, requiring).value_or("");
}

// A random UUID keeps runs that share tempDir from writing to the same file. Just the UUID is
// upper-cased: the range starts after the prefix and stops 4 characters before the end, which
// spares ".wav".
std::string outputFile(const std::string& tempDir, const std::string& prefix) {
    gchar* uuid = g_uuid_string_random();
    std::string name = prefix + uuid + ".wav";
    g_free(uuid);
    std::transform(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end() - 4,
                   name.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                   [](unsigned char c) { return std::toupper(c); });
    return paths::join(tempDir, name);
}

// sherpa-onnx would read a text that starts with "-" as an option.
std::string sherpaText(std::string text) {
    if (text.starts_with("-")) text.insert(0, 1, ' ');
    return text;
}

std::string sherpaProgram() { return packFile("sherpa", "bin/sherpa-onnx-offline-tts"); }

EngineJob baseJob(const std::string& program, const std::string& output, const std::string& label,
                  const std::string& synthFailure, const std::string& timeoutFailure, const std::string& text,
                  const EngineTimeLimit& limit) {
    EngineJob job;
    job.process.program = program;
    job.process.workingDirectory = folderOf(program);
    // The engines write their audio to the file; what they print on standard output is not
    // used, and an unread pipe would stall a chatty engine.
    job.process.stdoutTo = Process::Output::null();
    // Standard error is kept because runEngine quotes its last lines when the synthesis fails.
    job.process.stderrTo = Process::Output::pipe();
    // Helpers an engine starts end with it, and with it when it is stopped.
    job.process.ownProcessGroup = true;
    job.outputPath = output;
    job.launchFailure = label;
    // This text and the timeout text arrive with a bracket left open; runEngine adds the number
    // and the closing part, so a new caller must end them the same way.
    job.synthFailure = synthFailure;
    job.timeoutFailure = timeoutFailure;
    job.timeLimit = limit.forText(text);
    return job;
}

// "phone.fst", "number.fst", "date.fst" that exist in the folder, as full paths joined by ",".
std::string ruleFiles(const std::string& folder) {
    // With phone.fst and date.fst present but no number.fst, the result is
    // "<folder>/phone.fst,<folder>/date.fst". An empty result makes the caller leave the option
    // out.
    std::string joined;
    for (const char* name : {"phone.fst", "number.fst", "date.fst"}) {
        std::string path = paths::join(folder, name);
        if (!fileExists(path)) continue;
        if (!joined.empty()) joined += ",";
        joined += path;
    }
    return joined;
}

// What sets one sherpa voice family apart. `requiring` is the file that identifies its pack
// folder, `display` goes into the failure texts, and `models` holds the file names passed to
// pickOnnx. Matcha leaves `models` empty because its branch in prepareMelo names its two model
// files itself.
struct Family {
    const char* engine;
    const char* display;
    const char* folder;
    const char* requiring;
    std::vector<std::string> models;
};

const Family kMelo{"melo", "MeloTTS", "melo", "model.int8.onnx", {"model.int8.onnx", "model.onnx"}};
const Family kFamilies[] = {
    {"aishell", "AISHELL", "aishell3", "vits-aishell3.int8.onnx",
     {"vits-aishell3.int8.onnx", "model.int8.onnx", "model.onnx"}},
    {"fanchen", "梵辰", "fanchen", "vits-zh-hf-fanchen-C.onnx",
     {"vits-zh-hf-fanchen-C.onnx", "vits-zh-hf-fanchen-C.int8.onnx", "model.int8.onnx", "model.onnx"}},
    {"matcha", "Matcha", "matcha", "model-steps-3.onnx", {}},
};

// An unknown engine name falls back to MeloTTS. The reference is to the static entry itself, never
// a copy, which lets prepareMelo compare addresses with kMelo.
const Family& familyOf(const std::string& engine) {
    for (const auto& f : kFamilies)
        if (engine == f.engine) return f;
    return kMelo;
}

}  // namespace

// Counts characters, not bytes, so a Chinese text is not given three times the allowance. With the
// default values, 100 characters give 60 s + 100 × 0.5 s = 110 s.
std::chrono::milliseconds EngineTimeLimit::forText(const std::string& text) const {
    auto characters = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
    return base + perCharacter * characters;
}

PreparedJob preparePiper(const nlohmann::json& args, const std::string& tempDir, const EngineTimeLimit& limit) {
    std::string program = json::getString(args, "exe");
    // A program set by the user wins while it exists; otherwise the one from the pack is taken. If
    // neither is there, the path is "" and the check below refuses it.
    if (!fileExists(program)) program = packFile("piper", "piper");
    std::string model = json::getString(args, "model");
    std::string modelPath = paths::join(resolveModelsDir(json::getString(args, "dir")), model + ".onnx");
    if (!fileExists(program)) return {std::nullopt, "未找到 piper 程序，请在设置中指定"};
    if (!fileExists(modelPath)) return {std::nullopt, "未找到语音模型 " + model + ".onnx"};

    std::string output = outputFile(tempDir, "kiv-piper-");
    std::string text = json::getString(args, "text");
    EngineJob job = baseJob(program, output, "Piper 运行失败：", "Piper 合成失败（退出码 ", "Piper 合成超时（", text, limit);
    job.process.arguments = {"-m", modelPath, "--length_scale", threeDecimals(json::getDouble(args, "lengthScale", 1.0)),
                             "--sentence_silence", "0", "-f", output};
    std::string extra = json::getString(args, "args");
    // Splits the extra arguments at spaces; quotes have no special meaning. Runs of spaces yield
    // no empty arguments: "a  b" gives "a" and "b". An empty string passes through once and adds
    // nothing.
    for (size_t start = 0; start <= extra.size();) {
        size_t space = extra.find(' ', start);
        if (space == std::string::npos) space = extra.size();
        if (space > start) job.process.arguments.push_back(extra.substr(start, space - start));
        start = space + 1;
    }
    // The data folder is looked for beside whichever program was chosen above, so a user's own
    // piper goes with its own data, not the pack's.
    job.process.environment = {{"PIPER_ESPEAKNG_DATA", paths::join(folderOf(program), "espeak-ng-data")}};
    // Piper reads its text from standard input, so a leading "-" needs no guard here, unlike the
    // sherpa engines.
    job.process.stdinData = text + "\n";
    return {std::move(job), ""};
}

// Serves the whole set of sherpa families. Matcha needs an acoustic model and a separate vocoder,
// while the others share the VITS options; output file and text are added last for both.
PreparedJob prepareMelo(const nlohmann::json& args, const std::string& tempDir, const EngineTimeLimit& limit) {
    const Family& family = familyOf(json::getString(args, "engine", "melo"));
    std::string program = sherpaProgram();
    std::string folder = packFolder(family.folder, family.requiring);
    std::string display = family.display;
    if (program.empty() || folder.empty())
        return {std::nullopt, display + " 语音包未安装：设置 → 扩展资源 → 高级音色包"};

    double speed = json::getDouble(args, "speed", 1.0);
    std::string rules = ruleFiles(folder);
    std::string output = outputFile(tempDir, "kiv-tts-");
    std::string text = json::getString(args, "text");
    EngineJob job =
        baseJob(program, output, display + " 运行失败：", display + " 合成失败（退出码 ", display + " 合成超时（", text, limit);
    auto& a = job.process.arguments;
    std::string threads = "--num-threads=2";
    std::string sid = "--sid=" + std::to_string(json::getInt(args, "sid", 0));
    if (std::string_view(family.engine) == "matcha") {
        std::string acoustic = pickOnnx(folder, {"model-steps-3.onnx", "acoustic.onnx", "matcha-icefall-zh-baker.onnx"},
                                        {"acoustic", "steps", "matcha"}, {"vocos", "hifi"});
        std::string vocoder = pickOnnx(folder, {"vocos-22khz-univ.onnx", "vocos.onnx", "hifigan.onnx"},
                                       {"vocos", "hifi", "vocoder"}, {});
        // A length scale is the inverse of speed: speed 2 gives 0.5, and speed 4 gives 0.25,
        // raised to 0.4. Speeds below 0.2, zero included, go straight to 2.5, which also avoids
        // dividing by zero. The limits match the 0.4 to 2.5 speed range of the other branch.
        double lengthScale = speed < 0.2 ? 2.5 : std::max(std::min(1.0 / speed, 2.5), 0.4);
        if (!rules.empty()) a.push_back("--tts-rule-fsts=" + rules);
        a.push_back("--matcha-acoustic-model=" + acoustic);
        a.push_back("--matcha-vocoder=" + vocoder);
        a.push_back("--matcha-lexicon=" + paths::join(folder, "lexicon.txt"));
        a.push_back("--matcha-tokens=" + paths::join(folder, "tokens.txt"));
        a.push_back("--matcha-length-scale=" + threeDecimals(lengthScale));
        a.insert(a.end(), {threads, sid});
    } else {
        std::string model = pickOnnx(folder, family.models, {}, {});
        std::string dictDir;
        std::string meloFolder = packFolder("melo", "model.int8.onnx");
        std::error_code ec;
        // The family's own dictionary folder comes first, then the one in the MeloTTS pack.
        // MeloTTS itself skips the second step, and with neither the option is left out.
        if (fs::is_directory(paths::join(folder, "dict"), ec)) dictDir = paths::join(folder, "dict");
        else if (&family != &kMelo && !meloFolder.empty()) dictDir = paths::join(meloFolder, "dict");
        if (!dictDir.empty()) a.push_back("--vits-dict-dir=" + dictDir);
        if (!rules.empty()) a.push_back("--tts-rule-fsts=" + rules);
        a.push_back("--vits-model=" + model);
        a.push_back("--vits-lexicon=" + paths::join(folder, "lexicon.txt"));
        a.push_back("--vits-tokens=" + paths::join(folder, "tokens.txt"));
        a.insert(a.end(), {threads, sid, "--speed=" + threeDecimals(std::clamp(speed, 0.4, 2.5))});
    }
    a.push_back("--output-filename=" + output);
    // The text is the positional argument, so it follows the options.
    a.push_back(sherpaText(text));
    return {std::move(job), ""};
}

PreparedJob prepareZipvoice(const nlohmann::json& args, const std::string& tempDir, const EngineTimeLimit& limit) {
    // Keeps the step count within 2 to 16: 0 becomes 2 and 50 becomes 16.
    int64_t steps = std::clamp<int64_t>(json::getInt(args, "numSteps", 4), 2, 16);
    std::string program = sherpaProgram();
    std::string folder = packFolder("zipvoice", "decoder.int8.onnx");
    if (program.empty() || folder.empty()) return {std::nullopt, "声音克隆模型未安装：设置 → 扩展资源 → 高级音色包"};
    std::string refAudio = json::getString(args, "refAudio");
    if (!fileExists(refAudio)) return {std::nullopt, "请先选择一段参考音频（wav）"};
    std::string refText = json::getString(args, "refText");
    // Gives the engine a non-empty transcript when the user typed none.
    if (refText.empty()) refText = "。";

    std::string output = outputFile(tempDir, "kiv-zv-");
    std::string text = json::getString(args, "text");
    EngineJob job = baseJob(program, output, "声音克隆运行失败：", "声音克隆失败（退出码 ", "声音克隆超时（", text, limit);
    // The espeak-ng data is taken from the Piper pack, not from the zipvoice folder.
    job.process.arguments = {
        "--zipvoice-encoder=" + paths::join(folder, "encoder.int8.onnx"),
        "--zipvoice-decoder=" + paths::join(folder, "decoder.int8.onnx"),
        "--zipvoice-lexicon=" + paths::join(folder, "lexicon.txt"),
        "--zipvoice-tokens=" + paths::join(folder, "tokens.txt"),
        "--zipvoice-vocoder=" + paths::join(folder, "vocos_24khz.onnx"),
        "--zipvoice-data-dir=" + packFile("piper", "espeak-ng-data"),
        "--reference-audio=" + refAudio,
        "--reference-text=" + refText,
        "--num-steps=" + std::to_string(steps),
        "--num-threads=2",
        "--output-filename=" + output,
        sherpaText(text),
    };
    return {std::move(job), ""};
}

std::string stderrTail(const std::string& text, bool truncated) {
    std::string_view view = text;
    // The first line may be cut, even in the middle of a UTF-8 character, which would make the
    // validation below reject everything. It is dropped up to its newline; without a newline
    // nothing is left.
    if (truncated) {
        size_t newline = view.find('\n');
        view = newline == std::string_view::npos ? std::string_view() : view.substr(newline + 1);
    }
    std::vector<std::string> lines;
    if (g_utf8_validate(view.data(), static_cast<gssize>(view.size()), nullptr)) {
        size_t start = 0;
        while (start < view.size()) {
            size_t end = view.find('\n', start);
            if (end == std::string_view::npos) end = view.size();
            std::string line = trimWhitespace(view.substr(start, end - start));
            if (!line.empty()) lines.push_back(std::move(line));
            start = end + 1;
        }
    }
    if (lines.empty()) return "无输出";
    std::string joined;
    // Five lines start at index 2. The size test comes first because the subtraction is unsigned
    // and would wrap with fewer than three.
    for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
        joined += (joined.empty() ? "" : " | ") + lines[i];
    return joined;
}

EngineResult runEngine(const EngineJob& job) {
    // Deletes the WAV on whichever return is taken, after the return value is built, so the audio
    // has been read by then. A file that was never created makes unlink fail harmlessly.
    struct RemoveOutput {
        const std::string& path;
        ~RemoveOutput() { ::unlink(path.c_str()); }
    } removeOutput{job.outputPath};

    auto started = Process::start(job.process);
    if (!started.process) return {false, job.launchFailure + started.errorText()};
    auto collected = started.process->collect(std::chrono::seconds(3), job.timeLimit);
    // Checked before the file is looked at, so a half-written WAV from a stopped engine is not
    // returned as speech.
    if (collected.timedOut) {
        // Rounded up to whole seconds: a limit of 60,500 ms is reported as 61.
        auto seconds = std::chrono::ceil<std::chrono::seconds>(job.timeLimit).count();
        return {false, job.timeoutFailure + std::to_string(seconds) + kTimeoutEnd};
    }

    std::error_code ec;
    auto size = fs::file_size(job.outputPath, ec);
    // The file decides success, not the exit status: an engine that wrote audio and then exited
    // with an error still counts as done. A missing file sets `ec` and falls through to the
    // failure text, as does a failed read.
    if (!ec && size > 44) {  // more than a bare WAV header
        if (auto wav = files::read(job.outputPath)) return {true, encodeBase64(*wav)};
    }
    // Captured text that reached the limit is taken as cut at its start, so stderrTail drops the
    // partial first line.
    return {false, job.synthFailure + std::to_string(collected.status.code) + "）：" +
                       stderrTail(collected.err, collected.err.size() >= job.process.captureLimit)};
}

}  // namespace kiv::speech
