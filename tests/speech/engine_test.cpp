// The offline engines through the bridge rows, with stand-in programs placed where the packs
// keep Piper and sherpa-onnx. The stand-ins record their command line and write a real WAV
// with espeak-ng, or misbehave on request.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/base64.h"
#include "packs/pack_roots.h"
#include "speech/engine_job.h"
#include "speech/model_files.h"
#include "speech/speech_bridge_methods.h"
#include "support/bridge_fixture.h"

namespace fs = std::filesystem;
using kiv::test::Page;
using kiv::test::parseReply;

namespace {

// Behaviour is chosen by the text's last word; the command line goes to <folder>/args.
const char* const kEngineScript = R"SH(#!/bin/sh
here=$(cd "$(dirname "$0")" && pwd)
printf '%s\0' "$@" > "$here/args"
printf '%s' "$PWD" > "$here/cwd"
printf '%s' "${PIPER_ESPEAKNG_DATA-unset}" > "$here/espeak-env"
out=""; text=""
while [ $# -gt 0 ]; do
  case "$1" in
    --output-filename=*) out=${1#--output-filename=} ;;
    -f) shift; out=$1 ;;
  esac
  text=$1
  shift
done
if [ -n "$KIV_STANDIN_STDIN" ] || [ ! -t 0 ]; then stdin_text=$(cat); fi
[ -n "$stdin_text" ] && text=$stdin_text
printf '%s' "$text" > "$here/text"
case "$text" in
  *SILENT) exit 3 ;;
  *HEADER)
    head -c 44 /dev/zero > "$out"
    printf 'loading\n\nline one\nline two\n   \nline three\n' >&2
    exit 0 ;;
  *FAILS)
    espeak-ng -w "$out" "$text"
    echo "warning: odd exit" >&2
    exit 1 ;;
  *BINARY) printf '\377\376 broken\n' >&2; exit 2 ;;
  *HANGS)
    sleep 600 &
    printf '%s' "$!" > "$here/helper"
    printf '%s' "$$" > "$here/engine"
    wait
    exit 0 ;;
esac
espeak-ng -w "$out" "$text" || exit 9
)SH";

// Each test puts the shell script above where an engine is looked for, runs it through the bridge
// or directly, then reads the files the script left beside itself: args, cwd, text and espeak-env.
// Every run overwrites those files, so they describe the last run.
class Engines : public kiv::test::PackRoots {
protected:
    void SetUp() override {
        PackRoots::SetUp();
        tmp_ = std::make_unique<kiv::test::TempDir>();
    }

    // Puts the script at a path relative to the external root and returns the full path. The
    // execute bit matters: without it the program cannot be started, which FailureTexts brings
    // about on purpose later.
    std::string install(const std::string& rel) {
        std::string path = putExternal(rel, kEngineScript);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // The MeloTTS, Matcha, aishell and ZipVoice jobs here all launch this one program, so their
    // recordings land in the same folder.
    void installSherpa() { install("sherpa/bin/sherpa-onnx-offline-tts"); }

    // The script ends each argument with a NUL, so arguments holding spaces, such as " -5 度", come
    // back whole.
    std::vector<std::string> recordedArgs(const std::string& folder) { return kiv::test::splitNul(read(folder + "/args")); }
    // A file that does not exist reads as an empty string, which the hanging-engine test uses to
    // tell that no pid was written.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string sherpaBin() { return externalRootPath() + "/sherpa/bin"; }

    // Sends one call and waits for its reply.
    kiv::test::Reply call(Page& page, const nlohmann::json& message) {
        // Counted before sending, because the page keeps earlier scripts. The newest script is
        // then taken as the reply, so this helper suits one outstanding call at a time.
        size_t before = page.scripts->size();
        EXPECT_TRUE(page.sendAndWait(message.dump(), before + 1)) << message.dump();
        auto reply = parseReply(page.scripts->back().text);
        // A script that is no reply yields a default Reply instead of reading an empty optional.
        return reply.value_or(kiv::test::Reply{});
    }

    // Runs a prepared job directly (as the row would) with its output in our own folder.
    kiv::speech::EngineResult runMelo(const nlohmann::json& args) {
        auto prepared = kiv::speech::prepareMelo(args, tmp_->path(), {});
        EXPECT_TRUE(prepared.job) << prepared.failure;
        // EXPECT_TRUE lets the function run on, so it has to leave here before the job is
        // dereferenced.
        if (!prepared.job) return {};
        output_ = prepared.job->outputPath;
        return kiv::speech::runEngine(*prepared.job);
    }

    std::unique_ptr<kiv::test::TempDir> tmp_;
    // Output path of the last runMelo, stored before the engine starts so that a test can compare
    // it with the recorded argument and check that the file is gone.
    std::string output_;
};

// A plain PCM WAV header takes 44 bytes, so a file must be longer to hold sound. Bytes 0 to 3 are
// RIFF and 8 to 11 are WAVE; the size field between them is ignored.
bool isWav(const std::string& bytes) { return bytes.size() > 44 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WAVE"; }

}  // namespace

// Runs five jobs with the script as engine. The first three compare the whole command line in
// order, the last two just the Matcha length scale at the clamped ends of the speed range.
TEST_F(Engines, MeloCommandLinesPerFamily) {
    installSherpa();
    // The folder is derived from the path putExternal returns. The model's content does not
    // matter, since the script never opens it.
    std::string melo = fs::path(putExternal("melo/model.int8.onnx")).parent_path().string();
    // The aishell case expects this folder as its --vits-dict-dir too, while its rule file comes
    // from its own folder.
    putExternal("melo/dict/jieba.dict");
    // Written before phone.fst but expected after it, so the order in --tts-rule-fsts does not
    // follow creation. date.fst is absent from this folder and from the expected list.
    putExternal("melo/number.fst");
    putExternal("melo/phone.fst");
    std::string aishell = fs::path(putExternal("aishell3/vits-aishell3.int8.onnx")).parent_path().string();
    putExternal("aishell3/date.fst");
    std::string matcha = fs::path(putExternal("matcha/model-steps-3.onnx")).parent_path().string();
    putExternal("matcha/vocos-22khz-univ.onnx");

    // An empty expected list means that the entry of matchaScales with the same index is looked
    // for instead.
    struct Case {
        nlohmann::json args;
        std::vector<std::string> expected;
    };
    // Stands in the expected lists for the full output argument, whose path is known only once the
    // job is prepared.
    const std::string out = "--output-filename=";
    // Speeds are held between 0.4 and 2.5: 3.0 becomes 2.500 and 0.1 becomes 0.400. Matcha takes a
    // length scale, the inverse, so speed 2.0 gives 1 / 2.0 = 0.500. A missing sid becomes 0. Text
    // beginning with a dash gets a space in front, so that it does not look like an option.
    const Case cases[] = {
        {{{"text", "你好"}, {"sid", 3}, {"speed", 3.0}},
         {"--vits-dict-dir=" + melo + "/dict", "--tts-rule-fsts=" + melo + "/phone.fst," + melo + "/number.fst",
          "--vits-model=" + melo + "/model.int8.onnx", "--vits-lexicon=" + melo + "/lexicon.txt",
          "--vits-tokens=" + melo + "/tokens.txt", "--num-threads=2", "--sid=3", "--speed=2.500", out, "你好"}},
        {{{"text", "-5 度"}, {"speed", 0.1}, {"engine", "aishell"}},
         {"--vits-dict-dir=" + melo + "/dict", "--tts-rule-fsts=" + aishell + "/date.fst",
          "--vits-model=" + aishell + "/vits-aishell3.int8.onnx", "--vits-lexicon=" + aishell + "/lexicon.txt",
          "--vits-tokens=" + aishell + "/tokens.txt", "--num-threads=2", "--sid=0", "--speed=0.400", out, " -5 度"}},
        {{{"text", "快"}, {"speed", 2.0}, {"sid", 1}, {"engine", "matcha"}},
         {"--matcha-acoustic-model=" + matcha + "/model-steps-3.onnx",
          "--matcha-vocoder=" + matcha + "/vocos-22khz-univ.onnx", "--matcha-lexicon=" + matcha + "/lexicon.txt",
          "--matcha-tokens=" + matcha + "/tokens.txt", "--matcha-length-scale=0.500", "--num-threads=2", "--sid=1",
          out, "快"}},
        {{{"text", "快"}, {"speed", 4.0}, {"engine", "matcha"}}, {}},
        {{{"text", "慢"}, {"speed", 0.1}, {"engine", "matcha"}}, {}},
    };
    // Indexed like cases, with the first three entries left empty because those cases compare
    // everything. Speed 4.0 is held at 2.5 and gives 1 / 2.5 = 0.400; speed 0.1 is raised to 0.4
    // and gives 1 / 0.4 = 2.500.
    const char* matchaScales[] = {"", "", "", "--matcha-length-scale=0.400", "--matcha-length-scale=2.500"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto result = runMelo(cases[i].args);
        EXPECT_TRUE(result.ok) << result.value;
        // On success the value carries the WAV as base64; on failure it is the message, which is
        // why the line above prints it.
        EXPECT_TRUE(isWav(*kiv::decodeBase64Strict(result.value)));
        auto args = recordedArgs(sherpaBin());
        ASSERT_FALSE(args.empty());
        for (auto& a : args)
            if (a.starts_with(out)) {
                // The real path is compared first and then cut back to the bare prefix, so that
                // the list as a whole can be compared below.
                EXPECT_EQ(a, out + output_);
                a = out;
            }
        if (!cases[i].expected.empty()) EXPECT_EQ(args, cases[i].expected) << cases[i].args.dump();
        else EXPECT_NE(std::find(args.begin(), args.end(), matchaScales[i]), args.end()) << cases[i].args.dump();
        EXPECT_TRUE(fs::path(output_).filename().string().starts_with("kiv-tts-"));
        EXPECT_FALSE(fs::exists(output_)) << "the WAV is deleted before the reply";
        // The script saved its $PWD: the engine has to run in its own folder.
        EXPECT_EQ(read(sherpaBin() + "/cwd"), sherpaBin());
        // The script writes "unset" when the variable is absent; an empty variable would leave an
        // empty file.
        EXPECT_EQ(read(sherpaBin() + "/espeak-env"), "unset") << "only Piper gets PIPER_ESPEAKNG_DATA";
    }
}

// Takes the whole way from the page's message to its reply. No exe is given, so the program is
// found in the external root, and the model is named without folder or extension.
TEST_F(Engines, PiperThroughTheBridge) {
    std::string program = install("piper/piper");
    // Creates the espeak-ng-data folder that PIPER_ESPEAKNG_DATA is expected to name.
    putExternal("piper/espeak-ng-data/phontab");
    std::string models = fs::path(putExternal("models/zh_CN-huayan-medium.onnx")).parent_path().string();
    Page page;
    auto reply = call(page, {{"id", "p1"},
                             {"method", "piperSynth"},
                             {"args", {{"text", "朗读这一句"}, {"model", "zh_CN-huayan-medium"}, {"lengthScale", 1.25},
                                       {"args", "--noise_scale 0.5  --speaker 2"}}}});
    EXPECT_EQ(reply.id, "p1");
    ASSERT_TRUE(reply.ok) << reply.value;
    EXPECT_TRUE(isWav(*kiv::decodeBase64Strict(reply.value.get<std::string>())));
    std::string bin = externalRootPath() + "/piper";
    auto args = recordedArgs(bin);
    // Six fixed arguments, two for -f and its path, and four from the extra args. The two spaces
    // after 0.5 must not add an empty one. The check is fatal because the lines below index into
    // the list.
    ASSERT_EQ(args.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6),
              (std::vector<std::string>{"-m", models + "/zh_CN-huayan-medium.onnx", "--length_scale", "1.250",
                                        "--sentence_silence", "0"}));
    EXPECT_EQ(args[6], "-f");
    EXPECT_TRUE(fs::path(args[7]).filename().string().starts_with("kiv-piper-"));
    // The WAV travels inside the reply, so its file is already deleted when the reply arrives.
    EXPECT_FALSE(fs::exists(args[7]));
    EXPECT_EQ(std::vector<std::string>(args.begin() + 8, args.end()),
              (std::vector<std::string>{"--noise_scale", "0.5", "--speaker", "2"}));
    // The script prefers standard input to its last argument. Had the text not come that way, it
    // would have recorded "2", the end of the command line.
    EXPECT_EQ(read(bin + "/text"), "朗读这一句") << "the text arrives on standard input";
    EXPECT_EQ(read(bin + "/espeak-env"), bin + "/espeak-ng-data");
    EXPECT_EQ(read(bin + "/cwd"), bin);
}

// Climbs through the stages at which a call can fail: no program or voice pack, no model, no
// reference audio, a failed run, a program that cannot start. Each block installs what the next
// one needs, so their order matters.
TEST_F(Engines, FailureTexts) {
    Page page;
    auto reply = [&](const std::string& method, const nlohmann::json& args) {
        return call(page, {{"id", "f"}, {"method", method}, {"args", args}});
    };
    // Nothing installed yet.
    struct Missing {
        const char* method;
        nlohmann::json args;
        std::string text;
    };
    // An unknown engine name is reported as MeloTTS. The ZipVoice row's {} is a JSON null, so a
    // call without an argument object has to be answered as well.
    const Missing missing[] = {
        {"piperSynth", {{"exe", "/nonexistent/piper"}, {"model", "m"}}, "未找到 piper 程序，请在设置中指定"},
        {"meloSynth", {{"engine", "matcha"}}, "Matcha 语音包未安装：设置 → 扩展资源 → 高级音色包"},
        {"meloSynth", {{"engine", "fanchen"}}, "梵辰 语音包未安装：设置 → 扩展资源 → 高级音色包"},
        {"meloSynth", {{"engine", "other"}}, "MeloTTS 语音包未安装：设置 → 扩展资源 → 高级音色包"},
        {"zipvoiceSynth", {}, "声音克隆模型未安装：设置 → 扩展资源 → 高级音色包"},
    };
    for (const auto& m : missing) {
        auto r = reply(m.method, m.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, m.text);
    }

    // With the program in place the call gets as far as the model, and the message names the file
    // it looked for.
    install("piper/piper");
    EXPECT_EQ(reply("piperSynth", {{"model", "absent"}}).value, "未找到语音模型 absent.onnx");
    installSherpa();
    // Together with the sherpa program this gets ZipVoice past its installation check, so that the
    // missing reference audio is what fails.
    putExternal("zipvoice/decoder.int8.onnx");
    EXPECT_EQ(reply("zipvoiceSynth", {{"refAudio", "/nonexistent.wav"}}).value, "请先选择一段参考音频（wav）");

    putExternal("melo/model.int8.onnx");
    // HEADER writes exactly 44 zero bytes and exits with 0, which still counts as failure; of its
    // error output the last three non-blank lines are shown. SILENT prints nothing. BINARY prints
    // bytes that are not valid UTF-8, which are reported as no output.
    const std::pair<const char*, std::string> runs[] = {
        {"text HEADER", "MeloTTS 合成失败（退出码 0）：line one | line two | line three"},
        {"text SILENT", "MeloTTS 合成失败（退出码 3）：无输出"},
        {"text BINARY", "MeloTTS 合成失败（退出码 2）：无输出"},
    };
    for (const auto& [text, expected] : runs) {
        auto r = reply("meloSynth", {{"text", text}});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, expected);
    }
    // FAILS writes a real WAV and then exits with 1, so the sound decides and not the exit status.
    auto longFile = reply("meloSynth", {{"text", "still FAILS"}});
    EXPECT_TRUE(longFile.ok) << "a long file counts whatever the exit status";

    // A program that cannot be started: the launch message and the system's description.
    std::string sherpa = sherpaBin() + "/sherpa-onnx-offline-tts";
    ::chmod(sherpa.c_str(), 0644);
    // Mode 0644 takes the execute bit away and the start fails with EACCES. The expected text asks
    // the system for the description instead of spelling it out.
    auto launch = reply("meloSynth", {{"text", "x"}});
    EXPECT_EQ(launch.value, "MeloTTS 运行失败：" + std::system_category().message(EACCES));

    // No WAV is left behind in the temporary folder by any of these.
    for (const auto& e : fs::directory_iterator(g_get_tmp_dir()))
        EXPECT_FALSE(e.path().filename().string().starts_with("kiv-tts-")) << e.path();
}

// For HANGS the script starts a background sleep, records both process ids and waits. Ending the
// script alone would leave the sleep running, so both are checked.
TEST_F(Engines, AHangingEngineIsEndedWithItsHelperAfterItsTimeLimit) {
    installSherpa();
    putExternal("melo/model.int8.onnx");
    // Own wiring, so that the method is registered with a limit of one second and nothing added
    // for the text's length. The expected message names that second.
    kiv::BridgeWiring wiring;
    kiv::registerSpeechBridgeMethods(wiring.methods, kiv::test::shellServices().voices,
                                     {std::chrono::seconds(1), std::chrono::milliseconds(0)});
    Page page("main", wiring);
    page.bridge->didReceive(
        nlohmann::json({{"id", "h"}, {"method", "meloSynth"}, {"args", {{"text", "这一句永远念不完 HANGS"}}}}).dump());
    // Collected without asserting, so that a missing reply cannot leave the test before the
    // processes are killed.
    std::optional<kiv::test::Reply> reply;
    kiv::test::pumpUntil(
        [&] {
            if (!page.scripts->empty()) reply = parseReply(page.scripts->back().text);
            return reply.has_value();
        },
        std::chrono::seconds(20));
    // A pid file that was never written reads as empty and is skipped here; the count of two
    // further down then reports it.
    std::vector<pid_t> started;
    for (const char* name : {"engine", "helper"})
        if (std::string pid = read(sherpaBin() + "/" + name); !pid.empty()) started.push_back(std::stoi(pid));
    // Remembered rather than asserted, for the same reason. With an empty list none_of is true at
    // once, so this result means something only together with the count.
    bool ended = kiv::test::pumpUntil(
        [&] { return std::none_of(started.begin(), started.end(), kiv::test::processAlive); });
    for (pid_t pid : started) ::kill(pid, SIGKILL);  // whatever the outcome, nothing stays

    ASSERT_TRUE(reply) << "no answer from a hanging engine";
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, "MeloTTS 合成超时（1 秒内没有完成），已停止");
    EXPECT_EQ(started.size(), 2u);
    EXPECT_TRUE(ended) << "the engine or its helper is still running";
}

// Compares the whole ZipVoice command line. Step counts are held between 2 and 16, so 1 becomes 2
// and 40 becomes 16, and a missing reference text becomes a lone "。".
TEST_F(Engines, ZipvoiceArgumentsAndClamps) {
    installSherpa();
    std::string zv = fs::path(putExternal("zipvoice/decoder.int8.onnx")).parent_path().string();
    // ZipVoice is expected to use the espeak-ng data from Piper's folder.
    std::string espeak = fs::path(putExternal("piper/espeak-ng-data/phontab")).parent_path().string();
    putExternal("piper/piper");
    // The file merely has to exist, since the script does not read the reference audio.
    std::string ref = tmp_->write("ref.wav", "RIFF");
    const std::pair<nlohmann::json, std::vector<std::string>> cases[] = {
        {{{"text", "克隆"}, {"refAudio", ref}, {"numSteps", 1}}, {"--reference-text=。", "--num-steps=2"}},
        {{{"text", "克隆"}, {"refAudio", ref}, {"numSteps", 40}, {"refText", "参考"}},
         {"--reference-text=参考", "--num-steps=16"}},
    };
    for (const auto& [args, varying] : cases) {
        auto prepared = kiv::speech::prepareZipvoice(args, tmp_->path(), {});
        ASSERT_TRUE(prepared.job) << prepared.failure;
        auto result = kiv::speech::runEngine(*prepared.job);
        EXPECT_TRUE(result.ok) << result.value;
        auto recorded = recordedArgs(sherpaBin());
        // Built inside the loop because the output path is known only after the job is prepared.
        // The text to speak comes last.
        std::vector<std::string> expected = {
            "--zipvoice-encoder=" + zv + "/encoder.int8.onnx", "--zipvoice-decoder=" + zv + "/decoder.int8.onnx",
            "--zipvoice-lexicon=" + zv + "/lexicon.txt",      "--zipvoice-tokens=" + zv + "/tokens.txt",
            "--zipvoice-vocoder=" + zv + "/vocos_24khz.onnx", "--zipvoice-data-dir=" + espeak,
            "--reference-audio=" + ref,                       varying[0],
            varying[1],                                       "--num-threads=2",
            "--output-filename=" + prepared.job->outputPath,  "克隆"};
        EXPECT_EQ(recorded, expected);
        EXPECT_TRUE(fs::path(prepared.job->outputPath).filename().string().starts_with("kiv-zv-"));
    }
}

// All eight messages are handed over before the main loop runs again. The script's recordings
// would overwrite one another here, so the replies alone are checked.
TEST_F(Engines, EightRequestsAtOnce) {
    installSherpa();
    putExternal("melo/model.int8.onnx");
    Page page;
    for (int i = 0; i < 8; ++i)
        page.bridge->didReceive(nlohmann::json({{"id", "m" + std::to_string(i)},
                                                {"method", "meloSynth"},
                                                {"args", {{"text", "第" + std::to_string(i) + "句"}}}})
                                    .dump());
    ASSERT_TRUE(kiv::test::pumpUntil([&] { return page.scripts->size() >= 8; }, std::chrono::seconds(60)));
    // Replies may come in any order. A set shows a repeated or missing id, because fewer than
    // eight would remain.
    std::set<std::string> ids;
    for (const auto& s : *page.scripts) {
        auto r = parseReply(s.text);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->ok) << r->value;
        EXPECT_TRUE(isWav(*kiv::decodeBase64Strict(r->value.get<std::string>())));
        ids.insert(r->id);
    }
    EXPECT_EQ(ids.size(), 8u);
}

// An existing preferred name wins; otherwise the listing is searched for .onnx files that contain
// a wanted word and no excluded one.
TEST(PickOnnx, PreferredNamesThenFilteredListing) {
    kiv::test::TempDir dir;
    for (const char* name : {"b-matcha.onnx", "a-matcha.onnx", "matcha-vocos.onnx", "notes.txt", "C-MATCHA.ONNX"})
        dir.write(name, "x");
    // a-matcha.onnx wins although b-matcha.onnx was written earlier and C-MATCHA.ONNX would come
    // first in byte order. matcha-vocos.onnx contains a wanted word but also an excluded one.
    EXPECT_EQ(kiv::speech::pickOnnx(dir.path(), {"model-steps-3.onnx"}, {"acoustic", "steps", "matcha"}, {"vocos", "hifi"}),
              dir.file("a-matcha.onnx"));
    EXPECT_EQ(kiv::speech::pickOnnx(dir.path(), {"vocos.onnx"}, {"vocos", "hifi", "vocoder"}, {}),
              dir.file("matcha-vocos.onnx"));
    dir.write("vocos.onnx", "x");
    // hifigan.onnx does not exist and is passed over; vocos.onnx, now present, beats
    // matcha-vocos.onnx from the listing.
    EXPECT_EQ(kiv::speech::pickOnnx(dir.path(), {"hifigan.onnx", "vocos.onnx"}, {"vocos"}, {}), dir.file("vocos.onnx"));

    kiv::test::TempDir empty;
    // With nothing to find, the path of the first preferred name comes back, or model.int8.onnx if
    // there is none. A returned path therefore does not prove that the file exists.
    EXPECT_EQ(kiv::speech::pickOnnx(empty.path(), {"first.onnx", "second.onnx"}, {}, {}), empty.file("first.onnx"));
    EXPECT_EQ(kiv::speech::pickOnnx(empty.path(), {}, {}, {}), empty.file("model.int8.onnx"));
}

// German writes 1,250, while the engines' command lines need 1.250.
TEST(EngineNumbers, ThreeDecimalsWithADotInAnyLocale) {
    const char* previous = setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    std::string saved = previous ? previous : "C";
    bool german = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(kiv::speech::threeDecimals(1.25), "1.250");
    EXPECT_EQ(kiv::speech::threeDecimals(0.4), "0.400");
    // Rounded, not cut off, which would give 0.666.
    EXPECT_EQ(kiv::speech::threeDecimals(2.0 / 3.0), "0.667");
    // The locale belongs to the whole process, so later tests would inherit the German one.
    setlocale(LC_ALL, saved.c_str());
    if (!german) GTEST_LOG_(INFO) << "de_DE.UTF-8 is not installed; checked in the C locale only";
}

// Sixty seconds plus half a second per character. "Hello" gives 60 + 5 × 0.5 = 62.5 s. The nine
// Chinese characters give 64.5 s, where their 27 bytes would give 73.5 s.
TEST(EngineTimeLimit, GrowsWithTheCharactersOfTheText) {
    const kiv::speech::EngineTimeLimit limit;
    const std::pair<std::string, std::chrono::milliseconds> cases[] = {
        {"", std::chrono::seconds(60)},
        {"Hello", std::chrono::milliseconds(62'500)},
        {"山间的雾气慢慢散开", std::chrono::milliseconds(64'500)},  // characters, not bytes
        {std::string(1000, 'a'), std::chrono::seconds(560)},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(limit.forText(text), expected) << text.size();
}

TEST(StderrTail, LastThreeNonEmptyLines) {
    struct Case {
        std::string text;
        bool truncated;
        std::string expected;
    };
    // Lines of blanks and tabs do not count, and a carriage return is dropped. One invalid UTF-8
    // byte discards the whole text, even the good line "ok". A truncated text starts in the middle
    // of a line, so "ial line" is left out.
    const Case cases[] = {
        {"", false, "无输出"},
        {"\n  \n\t\n", false, "无输出"},
        {"one\ntwo\n\nthree\nfour\n", false, "two | three | four"},
        {"only\r\n", false, "only"},
        {"\xff\xfe bad\nok\n", false, "无输出"},
        {"ial line\nwhole\n", true, "whole"},
        {"错误：模型缺失\n", false, "错误：模型缺失"},
    };
    for (const auto& c : cases) EXPECT_EQ(kiv::speech::stderrTail(c.text, c.truncated), c.expected) << c.text;
}
