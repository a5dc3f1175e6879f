// The voice check the shell runs at launch, in a runtime folder of its own where no
// speech-dispatcher runs: it must not start one (nor the sound server a daemon would start in
// turn). A process of its own (GLib keeps the first runtime folder it reads for good).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/files.h"
#include "speech/speech_bridge_methods.h"
#include "support/test_support.h"

namespace {

// Sets or removes an environment variable while alive.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) previous_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedVariable() {
        if (previous_) setenv(name_, previous_->c_str(), 1);
        else unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// Ends a daemon that wrote its pid file; true when there was one.
bool endDaemonOf(const std::string& pidFile) {
    auto text = kiv::files::read(pidFile);
    if (!text || text->empty()) return false;
    pid_t pid = std::stoi(*text);
    ::kill(pid, SIGTERM);
    if (!kiv::test::pumpUntil([&] { return !kiv::test::processAlive(pid); })) ::kill(pid, SIGKILL);
    return true;
}

}  // namespace

TEST(LaunchSpeechCheck, StartsNoDaemonWhenNoneRuns) {
    kiv::test::TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    ScopedVariable runtimeDir("XDG_RUNTIME_DIR", runtime.path().c_str());
    ScopedVariable address("SPEECHD_ADDRESS", nullptr);
    kiv::test::LogCapture log;

    kiv::logSystemSpeechCheck();
    std::string line;
    ASSERT_TRUE(kiv::test::pumpUntil(
        [&] {
            for (const auto& l : log.lines())
                if (l.starts_with("[KivTts] ")) line = l;
            return !line.empty();
        },
        std::chrono::seconds(90)));

    bool spawnedDaemon = endDaemonOf(runtime.file("speech-dispatcher/pid/speech-dispatcher.pid"));
    bool spawnedSound = endDaemonOf(runtime.file("pulse/pid"));
    EXPECT_FALSE(spawnedDaemon) << "the launch started speech-dispatcher";
    EXPECT_FALSE(spawnedSound) << "the launch started a sound server";
    EXPECT_FALSE(std::filesystem::exists(runtime.file("speech-dispatcher/speechd.sock")));
    EXPECT_EQ(line, "[KivTts] speech-dispatcher 没有在运行：启动时不拉起它，第一次用到系统语音时再连接");
}
