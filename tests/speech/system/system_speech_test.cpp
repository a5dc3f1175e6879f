// System speech against a real speech-dispatcher with espeak-ng, playing into PulseAudio's null
// sink (speech_session.sh starts both). Some cases start daemons of their own on other sockets.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <thread>

#include "common/process.h"
#include "common/settings.h"
#include "common/unique_fd.h"
#include "llm/model_servers.h"
#include "speech/dispatcher_connection.h"
#include "speech/speech_check.h"
#include "speech/voice_list.h"
#include "support/bridge_fixture.h"
#include "support/http_site.h"

using namespace std::chrono_literals;
using kiv::Process;
using kiv::test::Page;
using kiv::test::parseReply;
using kiv::test::pumpFor;
using kiv::test::pumpUntil;

namespace {

// Twelve repeats, long enough that the utterance is still being spoken when a test stops it half a
// second or so later.
const std::string kLong = [] {
    std::string text;
    for (int i = 0; i < 12; ++i) text += "这是一段用来朗读的很长的文字，它会说上好几秒钟。";
    return text;
}();

// An unset variable becomes an empty string; building a std::string from a null pointer would be
// undefined.
std::string env(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

// Start of the script that tells the page an utterance ended. The id as a JSON string and ");"
// follow it.
const std::string kDonePrefix = "window.KivNative && window.KivNative.onTtsDone && window.KivNative.onTtsDone(";

// The utterance ids the page was told about, in order.
std::vector<std::string> doneIds(const Page& page) {
    // Cuts off the prefix and the two closing characters, so the remaining "u-1" with its quotes
    // parses as JSON. Repeats are kept, which lets the tests see an id that was reported twice.
    std::vector<std::string> ids;
    for (const auto& s : *page.scripts)
        if (s.text.starts_with(kDonePrefix))
            ids.push_back(nlohmann::json::parse(s.text.substr(kDonePrefix.size(), s.text.size() - kDonePrefix.size() - 2)));
    return ids;
}

bool told(const Page& page, const std::string& id) {
    auto ids = doneIds(page);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Where in the page's scripts the end of the utterance, or the reply to the call, came.
std::optional<size_t> doneAt(const Page& page, const std::string& utteranceId) {
    // Returns a position in the same list that replyAt searches, so comparing the two numbers
    // tells which reached the page first.
    for (size_t i = 0; i < page.scripts->size(); ++i)
        if ((*page.scripts)[i].text == kDonePrefix + nlohmann::json(utteranceId).dump() + ");") return i;
    return std::nullopt;
}
std::optional<size_t> replyAt(const Page& page, const std::string& id) {
    for (size_t i = 0; i < page.scripts->size(); ++i)
        if (auto r = parseReply((*page.scripts)[i].text); r && r->id == id) return i;
    return std::nullopt;
}

// Sends a call and returns its reply.
kiv::test::Reply call(Page& page, const std::string& id, const std::string& method, const nlohmann::json& args = {}) {
    // A default-constructed json is null, so calls without arguments are given an empty object
    // instead.
    page.bridge->didReceive(nlohmann::json({{"id", id}, {"method", method}, {"args", args.is_null() ? nlohmann::json::object() : args}}).dump());
    std::optional<kiv::test::Reply> reply;
    // Searches all scripts for the id rather than taking the newest, because end events and
    // replies to other calls may arrive in between.
    pumpUntil(
        [&] {
            for (const auto& s : *page.scripts)
                if (auto r = parseReply(s.text); r && r->id == id) reply = r;
            return reply.has_value();
        },
        30s);
    EXPECT_TRUE(reply) << "no reply to " << method;
    return reply.value_or(kiv::test::Reply{});
}

// Returns once the call is answered, which does not mean that the text has been spoken; the end is
// told separately through onTtsDone. The extra arguments are taken by value, so the caller's
// object stays unchanged.
void speak(Page& page, const std::string& utteranceId, const std::string& text, nlohmann::json extra = nlohmann::json::object()) {
    extra["text"] = text;
    extra["utteranceId"] = utteranceId;
    auto reply = call(page, "speak-" + utteranceId, "ttsSpeak", extra);
    EXPECT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(reply.value, true);
}

// Sends a message without an id, so there is no reply to wait for; tests watch for its effect
// instead.
void notify(Page& page, const std::string& method) {
    page.bridge->didReceive(nlohmann::json({{"method", method}, {"args", nlohmann::json::object()}}).dump());
}

// Records the null sink's monitor while alive; loud() tells whether sound flowed.
class SinkRecorder {
public:
    SinkRecorder() {
        // The output is appended to its file, so each recorder of the process needs a file of its
        // own.
        file_ = env("SPEECH_TEST_RUN") + "/recorded-" + std::to_string(counter_++) + ".raw";
        Process::Options o;
        o.program = "/usr/bin/parec";
        // A sink's monitor carries whatever is played into the sink. Signed 16-bit little-endian
        // mono without a header is the layout that loudSamples takes apart.
        o.arguments = {"--device=" + env("SPEECH_TEST_SINK") + ".monitor", "--raw", "--format=s16le",
                       "--channels=1", "--rate=16000"};
        o.stdoutTo = Process::Output::appendTo(file_);
        process_ = std::move(Process::start(o).process);
        EXPECT_TRUE(process_) << "parec did not start";
        pumpFor(300ms);  // connected before anything is spoken
    }
    // Samples louder than a whisper.
    size_t loudSamples() {
        // parec is stopped before the file is read, so the recording is over after the first call.
        if (process_) process_->stop(2s);
        std::ifstream in(file_, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t loud = 0;
        // Two bytes make a sample; an odd byte left at the end is ignored.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            // Low byte first. The casts to uint8_t keep a signed char from spreading its sign bit
            // over the high byte: 0x0C 0xFE becomes 0xFE0C, which is -500 and just not loud.
            int16_t sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
            if (sample > 500 || sample < -500) ++loud;
        }
        return loud;
    }

private:
    static inline int counter_ = 0;
    std::string file_;
    std::unique_ptr<Process> process_;
};

// A speech-dispatcher of the test's own on another socket, with the environment given.
class OwnDaemon {
public:
    // Returns when the socket exists, so a client can connect afterwards. The name selects the
    // folder: a second daemon of the same name listens on the same path, and an address set
    // earlier still fits.
    explicit OwnDaemon(const std::string& name, std::vector<std::pair<std::string, std::string>> environment = {},
                       const std::string& moduleDir = "") {
        dir_ = env("SPEECH_TEST_RUN") + "/" + name;
        std::filesystem::create_directories(dir_ + "/home");
        socket_ = dir_ + "/speechd.sock";
        Process::Options o;
        o.program = "/usr/bin/speech-dispatcher";
        // Run single, the daemon stays in the foreground, so process_ is the daemon itself. A
        // timeout of 0 keeps it from leaving when it has no clients.
        o.arguments = {"--run-single", "--timeout", "0", "--socket-path", socket_, "--log-dir", dir_,
                       "--pid-file", dir_ + "/speechd.pid"};
        if (!moduleDir.empty()) o.arguments.insert(o.arguments.end(), {"--module-dir", moduleDir});
        // A home of its own keeps the daemon away from the user's configuration.
        environment.emplace_back("HOME", dir_ + "/home");
        o.environment = environment;
        o.stdoutTo = o.stderrTo = Process::Output::appendTo(dir_ + "/out.log");
        process_ = std::move(Process::start(o).process);
        EXPECT_TRUE(process_);
        EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(socket_); }, 15s)) << "daemon " << name;
    }
    // A test may have called stop() already. The second call finds no process, and removing a
    // missing file does nothing.
    ~OwnDaemon() { stop(); }
    void stop() {
        if (process_) process_->stop(5s);
        process_.reset();
        // A socket file left behind would satisfy the constructor's wait of the next daemon on
        // this path before that one listens.
        std::filesystem::remove(socket_);
    }
    const std::string& socket() const { return socket_; }

private:
    std::string dir_, socket_;
    std::unique_ptr<Process> process_;
};

// A socket where a daemon would listen, that takes connections and never answers them: the
// kernel queues them, nobody reads. Closing it resets them.
class SilentDaemon {
public:
    SilentDaemon() : path_(env("SPEECH_TEST_RUN") + "/silent.sock") {
        listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds, so the zero from the initialisation
        // still ends the path.
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // With no accept anywhere, a client's connect still succeeds while the queue has room, and
        // the client then waits for an answer.
        EXPECT_EQ(::listen(listener_.get(), 16), 0);
    }
    ~SilentDaemon() { close(); }
    // A test closes the socket early to end a client's wait; the destructor repeats the call
    // without effect.
    void close() {
        listener_.reset();
        std::filesystem::remove(path_);
    }
    const std::string& socket() const { return path_; }

private:
    std::string path_;
    kiv::UniqueFd listener_;
};

// Points libspeechd at another socket while alive.
class AddressOverride {
public:
    explicit AddressOverride(const std::string& socket) {
        // libspeechd looks at the variable when it opens a connection, so connections already open
        // stay where they are. The variable is removed afterwards, not restored, so two overrides
        // must not overlap.
        setenv("SPEECHD_ADDRESS", ("unix_socket:" + socket).c_str(), 1);
    }
    ~AddressOverride() { unsetenv("SPEECHD_ADDRESS"); }
};

}  // namespace

TEST(SystemSpeech, VoicesAreListedChineseFirstThenByName) {
    Page page;
    auto reply = call(page, "v", "ttsVoices");
    ASSERT_TRUE(reply.ok) << reply.value;
    const auto& voices = reply.value;
    ASSERT_GT(voices.size(), 10u);
    // Holds until the first voice of another language; a Chinese voice after that breaks the
    // order.
    bool inChinese = true;
    std::string previous;
    std::set<std::string> langs;
    for (const auto& v : voices) {
        std::string lang = v["lang"], name = v["name"];
        langs.insert(lang);
        bool chinese = lang.starts_with("zh");
        ASSERT_FALSE(chinese && !inChinese) << "a Chinese voice after the others: " << name;
        if (!chinese && inChinese) {
            inChinese = false;
            // Names are ordered within each group, so the comparison starts afresh here. Otherwise
            // "Afrikaans" after "Mandarin" would look out of order.
            previous.clear();
        }
        EXPECT_LE(previous, name);
        previous = name;
        EXPECT_TRUE(name.ends_with("（" + lang + "）")) << name;
        // The id begins with the output module's name and a slash.
        EXPECT_TRUE(std::string(v["id"]).starts_with("espeak-ng/")) << v.dump();
    }
    EXPECT_TRUE(langs.contains("zh-CN")) << "cmn becomes zh-CN";
    EXPECT_TRUE(langs.contains("zh-HK")) << "yue becomes zh-HK";
    // The loop alone would also accept a list without Chinese voices.
    EXPECT_TRUE(voices[0]["lang"].get<std::string>().starts_with("zh"));
}

TEST(SystemSpeech, AnUtteranceEndsWithItsEventAndSoundReachesTheSink) {
    Page page;
    // Created before the speech so that its beginning is recorded as well.
    SinkRecorder recorder;
    // An unknown voice and a pitch out of range must not keep the text from being spoken.
    speak(page, "u-hello", "你好，世界。", {{"voiceId", "no such voice"}, {"rate", 1.2}, {"pitch", 3.0}});
    ASSERT_TRUE(pumpUntil([&] { return told(page, "u-hello"); }, 30s));
    // At 16,000 samples a second, 1,000 loud samples are about a sixteenth of a second of sound.
    EXPECT_GT(recorder.loudSamples(), 1000u) << "no sound reached the null sink";
    // No id may stay registered with the bridge once its utterance has ended.
    EXPECT_TRUE(page.bridge->utterIds().empty());

    // Without an utterance id the text is spoken, and no event follows.
    speak(page, "", "再见。");
    // There is no event to wait for, so the test gives a wrong one time to arrive.
    pumpFor(3s);
    EXPECT_EQ(doneIds(page), (std::vector<std::string>{"u-hello"}));
}

TEST(SystemSpeech, StopDuringSpeechReportsTheCancellation) {
    Page page;
    speak(page, "u-long", kLong);
    pumpFor(700ms);
    // Shows that the utterance was still running, so that the end seen below comes from the stop.
    EXPECT_FALSE(told(page, "u-long"));
    notify(page, "ttsStop");
    ASSERT_TRUE(pumpUntil([&] { return told(page, "u-long"); }, 10s));
    // told() cannot see a second report of the same id, so the test waits a little longer and then
    // compares the whole list.
    pumpFor(1s);
    EXPECT_EQ(doneIds(page), (std::vector<std::string>{"u-long"})) << "reported once";
}

TEST(SystemSpeech, QueuedUtterancesEachReportTheirOwnId) {
    Page page;
    speak(page, "u-first", "第一句。");
    speak(page, "u-second", "第二句。");
    speak(page, "u-third", "第三句。");
    ASSERT_TRUE(pumpUntil([&] { return doneIds(page).size() == 3; }, 30s)) << doneIds(page).size();
    // Compares the order as well: the utterances end in the order in which they were queued.
    EXPECT_EQ(doneIds(page), (std::vector<std::string>{"u-first", "u-second", "u-third"}));

    // Stop with one speaking and one queued: both are told, once each.
    speak(page, "u-a", kLong);
    speak(page, "u-b", kLong);
    pumpFor(500ms);
    notify(page, "ttsStop");
    ASSERT_TRUE(pumpUntil([&] { return told(page, "u-a") && told(page, "u-b"); }, 10s));
    pumpFor(1s);
    // Three from the queue and two from the stop. A double report within the extra second would
    // raise the count.
    EXPECT_EQ(doneIds(page).size(), 5u);
}

TEST(SystemSpeech, PauseThenResumeCompletes) {
    Page page;
    // The daemon pauses at the sentence marks it inserts, which it finds after ASCII punctuation.
    speak(page, "u-paused", "One. Two. Three. Four. Five. Six.");
    pumpFor(400ms);
    notify(page, "ttsPause");
    // Time for the daemon to reach a sentence mark and hold there; an utterance that went on to
    // its end would be seen below.
    pumpFor(2500ms);
    EXPECT_FALSE(told(page, "u-paused")) << "a paused utterance has not ended";
    notify(page, "ttsResume");
    ASSERT_TRUE(pumpUntil([&] { return told(page, "u-paused"); }, 30s));
}

// The stop goes to the main window alone while both have an utterance under way. The lists at the
// end show that neither window was told of the other's.
TEST(SystemSpeech, EachWindowHasItsOwnConnectionAndEvents) {
    Page main("main");
    Page mini("mini");
    speak(main, "u-main", kLong);
    speak(mini, "u-mini", "小窗口的一句话。");
    pumpFor(500ms);
    notify(main, "ttsStop");
    ASSERT_TRUE(pumpUntil([&] { return told(main, "u-main"); }, 10s));
    EXPECT_FALSE(told(mini, "u-mini")) << "the main window's stop must not cancel the mini window's speech";
    ASSERT_TRUE(pumpUntil([&] { return told(mini, "u-mini"); }, 30s));
    EXPECT_EQ(doneIds(main), (std::vector<std::string>{"u-main"}));
    EXPECT_EQ(doneIds(mini), (std::vector<std::string>{"u-mini"}));
}

// Windows and the voice check open their connections on different workers, possibly at once.
TEST(SystemSpeech, ConnectionsOpenedAtOnceEachGetTheirOwnEvents) {
    using kiv::speech::DispatcherConnection;
    using kiv::speech::MessageEvent;
    constexpr size_t kCount = 3;
    std::mutex mutex;
    std::condition_variable changed;
    // One list per connection, written by the callbacks and read by the test under the mutex. The
    // slots of connections need no lock: each opener writes its own, and the vector does not
    // change size.
    std::vector<std::vector<size_t>> finished(kCount);
    std::vector<std::unique_ptr<DispatcherConnection>> connections(kCount);
    {
        // Holds the openers until all three have arrived, so that the connections are really
        // opened at the same time.
        std::latch start(kCount);
        // The jthreads join at the end of this block, so all connections are in place before they
        // are used. Declared after the latch, they are also gone before it is destroyed.
        std::vector<std::jthread> openers;
        for (size_t i = 0; i < kCount; ++i)
            openers.emplace_back([&, i] {
                start.arrive_and_wait();
                // The index is captured by value, because the loop moves on while the callback
                // lives as long as the connection.
                auto opened = DispatcherConnection::open("at-once-" + std::to_string(i), [&, i](size_t message, MessageEvent event, size_t) {
                    if (event != MessageEvent::Finished) return;
                    std::lock_guard lock(mutex);
                    finished[i].push_back(message);
                    changed.notify_all();
                });
                EXPECT_TRUE(opened.connection) << opened.error;
                connections[i] = std::move(opened.connection);
            });
    }
    std::vector<size_t> said;
    // say returns the message's id, which the matching Finished event has to carry.
    for (auto& c : connections) {
        ASSERT_TRUE(c);
        auto message = c->say({"一。"});
        ASSERT_TRUE(message);
        said.push_back(*message);
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] {
            return std::all_of(finished.begin(), finished.end(), [](const auto& f) { return !f.empty(); });
        }));
        // Equality with a one-element list also catches an event that was delivered to the wrong
        // connection or delivered twice.
        for (size_t i = 0; i < kCount; ++i) EXPECT_EQ(finished[i], std::vector<size_t>{said[i]}) << "connection " << i;
    }
    // The callbacks refer to the mutex and the lists above, so the connections have to go first.
    connections.clear();
}

TEST(SystemSpeech, ALostDaemonIsReopenedOnTheNextCall) {
    // Each daemon of this test uses the name "restart" and so the same socket path, which keeps
    // the override below valid across the restarts.
    auto own = std::make_unique<OwnDaemon>("restart");
    AddressOverride address(own->socket());
    Page page;
    speak(page, "u-before", kLong);
    // The call is answered at once; the daemon goes away once the utterance is being spoken.
    ASSERT_TRUE(pumpUntil([] { return kiv::test::shellServices().voices.kept().has_value(); }, 30s));
    pumpFor(1s);
    // The old daemon must be gone before the new one is built. Assigning directly would start the
    // new one first, and the old one's destructor would then remove the socket of its successor.
    own.reset();
    own = std::make_unique<OwnDaemon>("restart");
    speak(page, "u-after", "重新连接以后的一句。");
    ASSERT_TRUE(pumpUntil([&] { return told(page, "u-after"); }, 30s));
    EXPECT_TRUE(told(page, "u-before")) << "the utterance lost with the daemon still ends";

    // Gone again: the next utterance is taken, finds no daemon and ends; the one right after it
    // is refused with the reason.
    own.reset();
    speak(page, "u-gone", "没有服务");
    ASSERT_TRUE(pumpUntil([&] { return told(page, "u-gone"); }, 30s));
    // Sent with call(), because speak() expects success.
    auto refused = call(page, "speak-refused", "ttsSpeak", {{"text", "还是没有"}, {"utteranceId", "u-refused"}});
    EXPECT_FALSE(refused.ok) << "not reported as success";
    EXPECT_TRUE(refused.value.get<std::string>().starts_with("系统语音服务（speech-dispatcher）不可用")) << refused.value;

    // Back a little later (the user started it): the next call reaches it.
    own = std::make_unique<OwnDaemon>("restart");
    pumpFor(5500ms);  // past the time calls are refused after a failure
    speak(page, "u-back", "回来了。");
    ASSERT_TRUE(pumpUntil([&] { return told(page, "u-back"); }, 30s));
}

TEST(SystemSpeech, VoiceCheckNamesTheMissingPiece) {
    // Without an override this reaches the session's daemon, the case in which nothing is missing.
    auto ok = kiv::speech::checkSystemSpeech();
    EXPECT_TRUE(ok.ok) << ok.reason;
    EXPECT_EQ(ok.reason, "系统语音可用");
    EXPECT_EQ(ok.modules, (std::vector<std::string>{"espeak-ng"}));

    {
        AddressOverride address(env("SPEECH_TEST_RUN") + "/no-such.sock");
        auto check = kiv::speech::checkSystemSpeech();
        EXPECT_FALSE(check.ok);
        EXPECT_TRUE(check.reason.starts_with("无法连接系统语音服务 speech-dispatcher")) << check.reason;
    }
    {
        // A daemon whose module folder holds only the placeholder module.
        std::string modules = env("SPEECH_TEST_RUN") + "/dummy-modules";
        std::filesystem::create_directories(modules);
        std::filesystem::copy_file("/usr/lib/speech-dispatcher-modules/sd_dummy", modules + "/sd_dummy");
        // The daemon answers, but the placeholder does not count as a speech module, so the list
        // is empty and the reason names what to install.
        OwnDaemon daemon("dummy", {}, modules);
        AddressOverride address(daemon.socket());
        auto check = kiv::speech::checkSystemSpeech();
        EXPECT_FALSE(check.ok);
        EXPECT_TRUE(check.modules.empty());
        EXPECT_EQ(check.reason, "speech-dispatcher 没有可用的语音合成模块（例如 speech-dispatcher-espeak-ng）。");
    }
    {
        // A daemon that cannot reach any sound server.
        OwnDaemon daemon("mute", {{"PULSE_SERVER", "unix:/nonexistent/pulse"}});
        // Connection and module are there in this case, so the check gets as far as the sound
        // output before it fails.
        AddressOverride address(daemon.socket());
        auto check = kiv::speech::checkSystemSpeech(4s);
        EXPECT_FALSE(check.ok);
        EXPECT_TRUE(check.reason.starts_with("speech-dispatcher 的声音输出失败")) << check.reason;
    }

    // Through the bridge as NativeBridge.tts.check() asks for it.
    Page page;
    auto reply = call(page, "check", "ttsCheck");
    ASSERT_TRUE(reply.ok);
    // The whole object is compared, so an additional or renamed field would fail here.
    EXPECT_EQ(reply.value, (nlohmann::json{{"ok", true}, {"reason", "系统语音可用"}, {"modules", {"espeak-ng"}}}));
}

TEST(SystemSpeech, PauseWithNothingPlayingLeavesLaterSpeechAlone) {
    Page page;
    speak(page, "u-before", "一。");
    // Waiting for the end makes sure that the pause finds nothing to hold.
    ASSERT_TRUE(pumpUntil([&] { return told(page, "u-before"); }, 30s));
    // The console's 暂停 after the speech ended, then 朗读.
    notify(page, "ttsPause");
    speak(page, "u-after", "二。");
    EXPECT_TRUE(pumpUntil([&] { return told(page, "u-after"); }, 30s)) << "held back by a pause of nothing";
    // Reached even if the line above failed, so that no held utterance is left over for later
    // tests on the same daemon.
    notify(page, "ttsStop");
}

TEST(SystemSpeech, SpeakAnswersAtOnceWhileTheDaemonDoesNotAnswer) {
    SilentDaemon silent;
    AddressOverride address(silent.socket());
    Page page;
    // Sent without call(), which would record a failure of its own while the socket is still open.
    // Here the result is kept until the socket has been closed.
    page.bridge->didReceive(nlohmann::json({{"id", "speak-stalled"},
                                            {"method", "ttsSpeak"},
                                            {"args", {{"text", "没有人听"}, {"utteranceId", "u-stalled"}}}})
                                .dump());
    // Measured before the socket closes. A reply that arrived after it would not show that the
    // call was answered during the stall.
    bool answeredWhileStalled = pumpUntil([&] { return replyAt(page, "speak-stalled").has_value(); }, 10s);
    // Ends the client's wait for the daemon; the accepted utterance then has to end as well.
    silent.close();
    EXPECT_TRUE(answeredWhileStalled) << "the reply waited for the daemon";
    EXPECT_TRUE(pumpUntil([&] { return told(page, "u-stalled"); }, 30s)) << "the utterance never ended";
    auto at = replyAt(page, "speak-stalled");
    ASSERT_TRUE(at) << "no reply at all";
    auto reply = parseReply((*page.scripts)[*at].text);
    EXPECT_TRUE(reply->ok) << reply->value;
    EXPECT_EQ(reply->value, true);
}

TEST(SystemSpeech, WithoutADaemonEveryUtteranceEndsAndTheFailureIsLoggedOnce) {
    // Set up before the first call, so that its failure is among the captured lines.
    kiv::test::LogCapture log;
    AddressOverride address(env("SPEECH_TEST_RUN") + "/nobody-listens.sock");
    Page page;
    // Nobody knows yet that the daemon is missing: the call is taken, the utterance ends.
    auto first = call(page, "s1", "ttsSpeak", {{"text", "第一句"}, {"utteranceId", "u-1"}});
    EXPECT_TRUE(first.ok) << first.value;
    ASSERT_TRUE(pumpUntil([&] { return told(page, "u-1"); }, 30s));
    // Known to be missing: refused with the reason, and the utterance still ends.
    for (const char* id : {"u-2", "u-3"}) {
        auto reply = call(page, std::string("s-") + id, "ttsSpeak", {{"text", "下一句"}, {"utteranceId", id}});
        EXPECT_FALSE(reply.ok);
        EXPECT_TRUE(reply.value.is_string() && reply.value.get<std::string>().starts_with("系统语音服务（speech-dispatcher）不可用"))
            << reply.value;
        // The refusal answers the call, but a page that waits for onTtsDone still needs the end
        // event.
        EXPECT_TRUE(pumpUntil([&] { return told(page, id); }, 30s)) << id;
    }
    EXPECT_EQ(doneIds(page), (std::vector<std::string>{"u-1", "u-2", "u-3"}));
    size_t failures = 0;
    // Adds one for each line that contains the text. Three utterances fail here, so a line per
    // failure would give three.
    for (const auto& line : log.lines()) failures += line.find("speech-dispatcher）不可用") != std::string::npos;
    EXPECT_EQ(failures, 1u);
}

TEST(SystemSpeech, AStopIsNotHeldBehindAVoiceListing) {
    Page page;
    speak(page, "u-long", kLong);
    pumpFor(700ms);
    // A settings page asks for the voices while the reader speaks, then the reader stops. The
    // list is read again (as on first use).
    kiv::test::shellServices().voices.forget();
    page.bridge->didReceive(R"({"id":"v-while","method":"ttsVoices","args":{}})");
    // Follows the voice request directly, without waiting for its answer, so that the two overlap.
    notify(page, "ttsStop");
    // Waits for both, because their positions can be compared only when both are present.
    ASSERT_TRUE(pumpUntil([&] { return doneAt(page, "u-long") && replyAt(page, "v-while"); }, 120s));
    EXPECT_LT(*doneAt(page, "u-long"), *replyAt(page, "v-while")) << "the stop waited for the voice list";
}

// Model starts that take seconds to load, and installs whose pack server holds its answer, all
// in flight while the reader stops.
class SpeechBesideLongWork : public kiv::test::ModelServers {
protected:
    // The model servers are processes of their own. They are stopped and waited for before the
    // base class takes down what it set up.
    void TearDown() override {
        kiv::test::shellServices().llm.stop(true);
        for (const auto& launch : launches()) pumpUntil([&] { return !kiv::test::processAlive(launch.pid); });
        ModelServers::TearDown();
    }
};

TEST_F(SpeechBesideLongWork, AStopIsAnsweredBeforeModelStartsAndInstallsInFlight) {
    // The boot delay of six seconds keeps the starts in flight while the stop is sent.
    putModel("qwen1_5-0_5b", "boot_ms=6000");
    putModel("bge-small-zh", "boot_ms=6000");
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    kiv::test::Upstream packServer;
    // Holds the manifest request until the test releases it. The wait ends after 60 seconds in any
    // case, so a test that leaves early does not block the server for good. The 503 makes the
    // installs fail, which is enough here, since they need an answer and not a success.
    packServer.server.Get("/api/manifest", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        released.wait_for(lock, 60s, [&] { return release; });
        res.status = 503;
    });
    packServer.start();
    kiv::Settings::shared().set("assetManifestURL", packServer.url("/api/manifest"));

    Page page;
    speak(page, "u-long", kLong);
    pumpFor(700ms);
    // Each model is asked for twice, yet two launches are expected below: the second request for a
    // model must not start another server.
    const std::vector<std::pair<std::string, nlohmann::json>> longCalls = {
        {"llmStart", {{"model", "qwen1_5-0_5b"}}}, {"llmStart", {{"model", "qwen1_5-0_5b"}}},
        {"llmStart", {{"model", "bge-small-zh"}}}, {"llmStart", {{"model", "bge-small-zh"}}},
        {"assetsCloudInstall", {{"pack", "voice"}}}, {"assetsCloudInstall", {{"pack", "llm"}}},
    };
    std::vector<std::string> ids;
    for (const auto& [method, args] : longCalls) {
        ids.push_back("long-" + std::to_string(ids.size()));
        page.bridge->didReceive(nlohmann::json({{"id", ids.back()}, {"method", method}, {"args", args}}).dump());
    }
    // The stop is sent only once both servers have been launched, otherwise there might be no long
    // work to overtake.
    ASSERT_TRUE(pumpUntil([&] { return launches().size() == 2; }, 30s)) << "both model servers are loading";
    notify(page, "ttsStop");

    auto anyLongReply = [&] {
        return std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return replyAt(page, id).has_value(); });
    };
    // Returns at whichever comes first, the end of the speech or a reply to a long call.
    ASSERT_TRUE(pumpUntil([&] { return doneAt(page, "u-long") || anyLongReply(); }, 60s));
    // Settled before the pack server is released, since the replies arriving afterwards would blur
    // the order.
    bool stoppedFirst = doneAt(page, "u-long") && !anyLongReply();
    {
        std::lock_guard lock(mutex);
        // Changed under the mutex, so that a handler between checking the flag and going to sleep
        // cannot miss the notification.
        release = true;
    }
    released.notify_all();
    // Also keeps the page and the pack server alive until no call is under way.
    EXPECT_TRUE(pumpUntil([&] {
        return std::all_of(ids.begin(), ids.end(), [&](const std::string& id) { return replyAt(page, id).has_value(); });
    }, 90s)) << "every long call is answered in the end";
    EXPECT_TRUE(stoppedFirst) << "the stop waited behind the long work";
    // The settings are shared by the process, so later tests would otherwise ask a server that is
    // gone.
    kiv::Settings::shared().remove("assetManifestURL");
}
