/*
 * Checks how a manager deals with servers that an earlier run left behind, as recorded in the
 * state file. Each test writes that file, builds a KivLlm and attempts a start, which waits for
 * the clean-up, and then looks at the processes, the log and the file. A process is terminated
 * when a line yields a usable pid and its command line names the server program. The processes are
 * real children of the test, so a wrong match would show as a killed process.
 */
#include <unistd.h>

#include <filesystem>

#include "common/files.h"
#include "llm/kiv_llm.h"
#include "llm/llm_error.h"
#include "llm/orphan_cleanup.h"
#include "llm/spawned_process.h"
#include "packs/pack_roots.h"

namespace kiv {
namespace {

using namespace std::chrono_literals;

TEST(OrphanStateLine, TakesTheProcessIdField) {
    // The test's own pid must be refused too, or the clean-up could end the program that runs it.
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string line;
        std::optional<pid_t> pid;
    };
    // With four or more non-empty fields the pid is field 1, with fewer it is field 0. So
    // "||chat||456|m|49310|" shrinks to chat, 456, m, 49310 and gives 456, while "chat|123" has
    // two fields and fails on "chat".
    for (const Case& c : std::initializer_list<Case>{
             {"embed|123|bge-small-zh|49350", 123},
             {"chat|812|qwen1_5-1_8b|49310", 812},
             {"123", 123},
             {"+123", 123},
             {"chat|123", std::nullopt},          // fewer than four fields: field 1 is "chat"
             {"chat|123|qwen1_5-1_8b", std::nullopt},
             {"||chat||456|m|49310|", 456},       // empty fields are dropped
             {"a|77|b|c|d", 77},
             {"", std::nullopt},
             {"|||", std::nullopt},
             {"12a", std::nullopt},
             {" 123", std::nullopt},
             {"chat| 123|m|1", std::nullopt},
             {"2147483648", std::nullopt},        // beyond 32 bits
             {"2147483647", 2147483647},
             {"0", std::nullopt},                 // kill(0, …) would signal our own process group
             {"-1", std::nullopt},                // kill(-1, …) would signal every process we may signal
             {"chat|-42|m|1", std::nullopt},
             {self, std::nullopt},
             {"chat|" + self + "|m|1", std::nullopt},
         })
        EXPECT_EQ(orphan::pidFromStateLine(c.line), c.pid) << c.line;
}

class OrphanCleanupTest : public test::PackRoots {
protected:
    void SetUp() override {
        PackRoots::SetUp();
        fakeServer_ = test::installFakeServer(tools_.path());
    }
    // Runs for 30 seconds unless signalled, far longer than a test needs. The returned object
    // kills and reaps the process when it is destroyed, so a failed test leaves none behind.
    std::unique_ptr<test::SpawnedProcess> spawnServer() const {
        auto proc = std::make_unique<test::SpawnedProcess>(std::vector<std::string>{fakeServer_, "30"});
        EXPECT_GT(proc->pid(), 0);
        return proc;
    }
    static std::unique_ptr<test::SpawnedProcess> spawnSleep() {
        auto proc = std::make_unique<test::SpawnedProcess>(std::vector<std::string>{"/bin/sleep", "30"});
        EXPECT_GT(proc->pid(), 0);
        return proc;
    }
    // The assertion sits in a helper, so a failed write marks the test as failed but returns only
    // from here; the test itself runs on.
    void writeState(const std::string& text) const { ASSERT_TRUE(files::writeAtomic(KivLlm::stateFilePath(), text)); }
    bool stateFileExists() const { return std::filesystem::exists(KivLlm::stateFilePath()); }

    // The clean-up runs on the blocking pool; a start waits for it (and then finds no pack here).
    static void startAttempted(KivLlm& llm) { EXPECT_THROW(llm.ensure(""), LlmError); }

    // Must match the logged text exactly, pid included, because the tests use it to tell which
    // process was cleaned up.
    static std::string cleanupLine(pid_t pid) {
        return "[KivLlm] 清理上次遗留的 llama-server（pid " + std::to_string(pid) + "）";
    }

    test::TempDir tools_;
    std::string fakeServer_;
};

TEST_F(OrphanCleanupTest, StateFileLivesInTheAppDataFolder) {
    EXPECT_EQ(KivLlm::stateFilePath(), appDataPath() + "/llm.pid");
}

TEST_F(OrphanCleanupTest, CommandLineJoinsTheArguments) {
    auto server = spawnServer();
    // Until the child has exec'd, its command line is still the test program's, hence the wait. A
    // pid that does not exist gives an empty string, not an error.
    ASSERT_TRUE(test::pumpUntil([&] { return orphan::commandLine(server->pid()) == fakeServer_ + " 30"; }));
    EXPECT_EQ(orphan::commandLine(999999999), "");
}

TEST_F(OrphanCleanupTest, TerminatesLeftoverServersOnlyAndConsumesTheFile) {
    auto chat = spawnServer();
    auto embed = spawnServer();
    auto bystander = spawnSleep();
    // The stand-ins must have exec'd before their command lines name the server program.
    ASSERT_TRUE(test::pumpUntil([&] {
        return orphan::commandLine(chat->pid()).starts_with(fakeServer_) &&
               orphan::commandLine(embed->pid()).starts_with(fakeServer_);
    }));
    // Mixes a full line, a bare pid, a blank line and a last line without a newline. The
    // bystander's line is well formed, so just its command line, /bin/sleep, can save it.
    writeState("chat|" + std::to_string(chat->pid()) + "|qwen1_5-1_8b|49310\n" + std::to_string(embed->pid()) +
               "\n\nembed|" + std::to_string(bystander->pid()) + "|bge-small-zh|49350");
    test::LogCapture log;

    KivLlm llm;
    startAttempted(llm);

    EXPECT_TRUE(test::killedByTerm(chat->waitExit(5s)));
    EXPECT_TRUE(test::killedByTerm(embed->waitExit(5s)));
    EXPECT_TRUE(bystander->isRunning());
    EXPECT_TRUE(log.contains(cleanupLine(chat->pid())));
    EXPECT_TRUE(log.contains(cleanupLine(embed->pid())));
    // Two lines in all, so passing over the bystander is not logged.
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_FALSE(stateFileExists());
}

TEST_F(OrphanCleanupTest, MalformedStateFilesSignalNothing) {
    auto server = spawnServer();
    ASSERT_TRUE(test::pumpUntil([&] { return orphan::commandLine(server->pid()).starts_with(fakeServer_); }));
    const std::string pid = std::to_string(server->pid());
    // The server is alive and its pid appears in several of these texts, so a looser parser would
    // kill it: "chat|" plus the pid has too few fields, and the last two carry a stray space or
    // letter. A file with nothing usable is still removed.
    const std::vector<std::string> texts = {"", "\n\n", "chat|" + pid, "chat|" + pid + "|m",
                                            "0\n-1\nchat|0|m|1\nembed|-1|m|2", "garbage|||\n||", " " + pid, pid + "x"};
    for (const std::string& text : texts) {
        writeState(text);
        test::LogCapture log;
        KivLlm llm;
        startAttempted(llm);
        EXPECT_TRUE(log.lines().empty()) << text;
        EXPECT_FALSE(stateFileExists()) << text;
    }
    // Allows 100 ms for a late signal to take effect before the server is declared untouched.
    EXPECT_FALSE(server->waitExit(100ms));
    EXPECT_TRUE(server->isRunning());
}

TEST_F(OrphanCleanupTest, MissingOrUnreadableStateFileIsLeftAlone) {
    {
        test::LogCapture log;
        KivLlm llm;
        startAttempted(llm);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_FALSE(stateFileExists());
    }
    auto server = spawnServer();
    ASSERT_TRUE(test::pumpUntil([&] { return orphan::commandLine(server->pid()).starts_with(fakeServer_); }));
    // The first line alone would name a live server, but the bytes after it are not valid UTF-8.
    // The file is refused as a whole: no line is acted on, and it stays on disk.
    writeState(std::to_string(server->pid()) + "\n\xff\xfe");
    KivLlm llm;
    startAttempted(llm);
    EXPECT_TRUE(server->isRunning());
    EXPECT_TRUE(stateFileExists());
}

TEST_F(OrphanCleanupTest, AProcessThatIsGoneIsSkipped) {
    pid_t gone;
    {
        auto server = spawnServer();
        gone = server->pid();
    }  // killed and reaped
    // The line parses, but the pid no longer has a command line to match, so nothing is signalled
    // or logged. The file is consumed all the same.
    writeState("chat|" + std::to_string(gone) + "|qwen1_5-0_5b|49310");
    test::LogCapture log;
    KivLlm llm;
    startAttempted(llm);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(stateFileExists());
}

}  // namespace
}  // namespace kiv
