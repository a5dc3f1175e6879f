// Starting, reusing, replacing and stopping real stand-in servers on the slots' real ports.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include <httplib.h>

#include "common/unique_fd.h"
#include "llm/model_servers.h"
#include "llm/server_command.h"
#include "support/test_support.h"

namespace kiv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class ServerLifecycleTest : public test::ModelServers {
protected:
    // Joins the program path and its arguments with spaces. The arguments come from the same
    // serverArguments() the manager is checked against, so this proves which options were chosen
    // for a launch, while SlotsHaveTheirOwnOptions pins their literal values.
    std::string expectedArgv(const std::string& id, int port) const {
        bool embed = model(id).kind == KivLlm::Kind::embed;
        std::string text = program();
        for (const auto& arg : llm::serverArguments(modelPath(id), port, embed,
                                                    llm::serverThreadCount(llm::activeProcessorCount())))
            text += " " + arg;
        return text;
    }
    // The range is half open: for 49310 it accepts 49310 to 49349, so 49350, where the embed slot
    // begins, is already outside.
    static bool inRange(int port, int first) { return port >= first && port < first + 40; }
};

// Half is rounded down and then held between 2 and 6: 3 processors give 1, raised to 2; 13 give 6;
// 64 give 32, cut to 6.
TEST(ServerCommandTest, ThreadsLeaveHalfTheProcessorsAndAtMostSix) {
    const std::pair<int, int> cases[] = {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 3}, {8, 4}, {12, 6}, {13, 6}, {64, 6}};
    for (auto [processors, threads] : cases) EXPECT_EQ(llm::serverThreadCount(processors), threads) << processors;
    EXPECT_GE(llm::activeProcessorCount(), 1);
}

// The lists are written out in full because order and values both count. The embed slot differs
// from the chat slot in its pooling flags and in a context of 512 instead of 3072.
TEST(ServerCommandTest, SlotsHaveTheirOwnOptions) {
    using V = std::vector<std::string>;
    EXPECT_EQ(llm::serverArguments("/p/m.gguf", 49310, false, 2),
              (V{"-m", "/p/m.gguf", "--host", "127.0.0.1", "--port", "49310", "-ngl", "99", "-t", "2", "--no-warmup",
                 "-c", "3072"}));
    EXPECT_EQ(llm::serverArguments("/p/e.gguf", 49351, true, 6),
              (V{"-m", "/p/e.gguf", "--host", "127.0.0.1", "--port", "49351", "-ngl", "99", "-t", "6", "--no-warmup",
                 "--embeddings", "--pooling", "cls", "-c", "512"}));
}

TEST_F(ServerLifecycleTest, FreshStartThenReuseOfTheSameServer) {
    putModel("qwen1_5-1_8b");
    KivLlm& llm = manager();
    // The capture has to exist before the start, or the "started" line checked below would be
    // missed.
    test::LogCapture log;

    auto first = start(llm, "qwen1_5-1_8b");
    // This must be an ASSERT: a failed start has no port for the lines below to read.
    ASSERT_TRUE(first.ok()) << *first.error;
    const int port = first.reply["port"];
    EXPECT_TRUE(inRange(port, 49310)) << port;
    EXPECT_EQ(first.reply["base"], "http://127.0.0.1:" + std::to_string(port) + "/v1");
    EXPECT_EQ(first.reply["model"], "qwen1_5-1_8b");
    EXPECT_EQ(first.reply["kind"], "chat");
    EXPECT_EQ(first.reply["reused"], false);
    EXPECT_TRUE(first.reply["ms"].is_number_integer());
    EXPECT_TRUE(log.contains("[KivLlm] started chat/qwen1_5-1_8b on :" + std::to_string(port)));

    // The server got the fixed command line, in the pack's bin folder, with its output in the log.
    auto launched = launches();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].argv, expectedArgv("qwen1_5-1_8b", port));
    // The cwd link under /proc exists only while the process does, so this has to be read while
    // the server is still up.
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(launched[0].pid) + "/cwd"),
              std::filesystem::path(externalRootPath() + "/llm/bin"));
    // The pid comes from the launch record, so the state file must name the process that really
    // runs.
    EXPECT_EQ(stateFile(), stateLine("chat", launched[0].pid, "qwen1_5-1_8b", port));

    json status = llm.status();
    EXPECT_EQ(status["running"], true);
    EXPECT_EQ(status["port"], port);
    EXPECT_EQ(status["base"], first.reply["base"]);

    // The page talks to it as to a cloud service.
    httplib::Client client("127.0.0.1", port);
    auto answer = client.Post("/v1/chat/completions",
                              R"({"model":"qwen1_5-1_8b","messages":[{"role":"user","content":"你好"}]})",
                              "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The answer repeats the user's message after a fixed prefix, which shows that the request
    // body reached the server intact.
    EXPECT_EQ(json::parse(answer->body)["choices"][0]["message"]["content"], "回声：你好");

    auto again = start(llm, "qwen1_5-1_8b");
    ASSERT_TRUE(again.ok()) << *again.error;
    EXPECT_EQ(again.reply["reused"], true);
    EXPECT_EQ(again.reply["port"], port);
    // The launch count backs up the reused flag: a second process would show here even if the
    // reply claimed reuse.
    EXPECT_EQ(launches().size(), 1u);
}

TEST_F(ServerLifecycleTest, ModelChoiceFallsBackToTheFirstInstalledChatModelThenAnyModel) {
    struct Case {
        std::vector<std::string> installed;
        std::string asked;
        std::string model;
        std::string kind;
    };
    // The last row puts bge-base-zh before bge-small-zh and still expects the small one, so the
    // order of installing does not decide. The fourth row shows that an installed embed model
    // asked for by name wins over an installed chat model.
    const Case cases[] = {
        {{"qwen1_5-0_5b", "qwen1_5-1_8b", "bge-small-zh"}, "", "qwen1_5-0_5b", "chat"},
        {{"qwen1_5-1_8b", "bge-small-zh"}, "no-such-model", "qwen1_5-1_8b", "chat"},
        {{"qwen1_5-1_8b", "bge-small-zh"}, "qwen1_5-0_5b", "qwen1_5-1_8b", "chat"},  // not installed
        {{"qwen1_5-0_5b", "bge-base-zh"}, "bge-base-zh", "bge-base-zh", "embed"},
        {{"bge-base-zh", "bge-small-zh"}, "", "bge-small-zh", "embed"},
    };
    for (const Case& c : cases) {
        // Every known model is removed first, since one left from the previous row could be picked
        // as the fallback.
        for (const auto& m : KivLlm::models()) removeModel(m.id);
        for (const auto& id : c.installed) putModel(id);
        KivLlm& llm = manager();
        auto started = start(llm, c.asked);
        ASSERT_TRUE(started.ok()) << *started.error;
        EXPECT_EQ(started.reply["model"], c.model) << c.asked;
        EXPECT_EQ(started.reply["kind"], c.kind) << c.asked;
        // A manager that was shut down refuses later starts, so each round asks manager() again
        // after this.
        llm.shutDown();
    }
}

TEST_F(ServerLifecycleTest, AnotherModelReplacesTheSlotsServer) {
    putModel("qwen1_5-0_5b");
    putModel("qwen1_5-1_8b");
    KivLlm& llm = manager();
    ASSERT_TRUE(start(llm, "qwen1_5-0_5b").ok());
    auto second = start(llm, "qwen1_5-1_8b");
    ASSERT_TRUE(second.ok()) << *second.error;
    EXPECT_EQ(second.reply["reused"], false);

    auto launched = launches();
    ASSERT_EQ(launched.size(), 2u);
    // There is no pumping before this check: the old process must already be gone when the second
    // start replies.
    EXPECT_FALSE(test::processAlive(launched[0].pid));
    EXPECT_EQ(llm.runningModel(KivLlm::Kind::chat), "qwen1_5-1_8b");
    EXPECT_EQ(stateFile(), stateLine("chat", launched[1].pid, "qwen1_5-1_8b", second.reply["port"]));
}

TEST_F(ServerLifecycleTest, BothSlotsRunAtOnceWithTheirOwnPortsAndOptions) {
    // The 300 ms boot keeps the first server loading while the start for the other slot is issued.
    putModel("qwen1_5-0_5b", "boot_ms=300");
    putModel("bge-base-zh", "boot_ms=300");
    KivLlm& llm = manager();
    auto chatStart = startAsync(llm, "qwen1_5-0_5b");
    auto embedStart = startAsync(llm, "bge-base-zh");
    auto chat = await(chatStart);
    auto embed = await(embedStart);
    ASSERT_TRUE(chat.ok()) << *chat.error;
    ASSERT_TRUE(embed.ok()) << *embed.error;
    const int chatPort = chat.reply["port"], embedPort = embed.reply["port"];
    EXPECT_TRUE(inRange(chatPort, 49310)) << chatPort;
    EXPECT_TRUE(inRange(embedPort, 49350)) << embedPort;
    EXPECT_EQ(embed.reply["kind"], "embed");

    json status = llm.status();
    EXPECT_EQ(status["chat"]["model"], "qwen1_5-0_5b");
    EXPECT_EQ(status["embed"]["model"], "bge-base-zh");
    EXPECT_EQ(status["embed"]["base"], "http://127.0.0.1:" + std::to_string(embedPort) + "/v1");

    // Two parallel starts may launch in either order, so the pids are matched by command line and
    // not by index.
    pid_t chatPid = 0, embedPid = 0;
    for (const auto& launch : launches()) {
        if (launch.argv == expectedArgv("qwen1_5-0_5b", chatPort)) chatPid = launch.pid;
        if (launch.argv == expectedArgv("bge-base-zh", embedPort)) embedPid = launch.pid;
    }
    ASSERT_TRUE(chatPid && embedPid) << serverLog();
    // The chat line comes first whichever server was launched first, and a single line break
    // separates the two entries.
    EXPECT_EQ(stateFile(), stateLine("chat", chatPid, "qwen1_5-0_5b", chatPort) + "\n" +
                               stateLine("embed", embedPid, "bge-base-zh", embedPort));
}

TEST_F(ServerLifecycleTest, ParallelStartsOfOneModelLaunchOneProcess) {
    putModel("qwen1_5-1_8b", "boot_ms=600");
    KivLlm& llm = manager();
    auto a = startAsync(llm, "qwen1_5-1_8b");
    auto b = startAsync(llm, "qwen1_5-1_8b");
    // A status call is answered while both wait, and does not report the loading server.
    ASSERT_TRUE(test::pumpUntil([&] { return launches().size() == 1; }));
    EXPECT_EQ(llm.status()["running"], false);
    auto first = await(a), second = await(b);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first.reply["port"], second.reply["port"]);
    // Either call may be the one that launches, so the check is that the two flags differ: one
    // start launched the server and the other reused it.
    EXPECT_NE(first.reply["reused"], second.reply["reused"]);
    EXPECT_EQ(launches().size(), 1u);
}

TEST_F(ServerLifecycleTest, AStartWaitingForAnotherModelOfItsSlotTakesTheSlotAfterIt) {
    putModel("qwen1_5-0_5b", "boot_ms=800");
    putModel("qwen1_5-1_8b");
    KivLlm& llm = manager();
    auto a = startAsync(llm, "qwen1_5-0_5b");
    // Waiting for the launch fixes the order. Without it the second start could take the slot
    // first and the expectations below would be reversed.
    ASSERT_TRUE(test::pumpUntil([&] { return launches().size() == 1; }));
    auto b = startAsync(llm, "qwen1_5-1_8b");
    auto first = await(a), second = await(b);
    ASSERT_TRUE(first.ok()) << *first.error;
    ASSERT_TRUE(second.ok()) << *second.error;
    EXPECT_EQ(second.reply["model"], "qwen1_5-1_8b");
    EXPECT_EQ(second.reply["reused"], false);
    EXPECT_EQ(llm.runningModel(KivLlm::Kind::chat), "qwen1_5-1_8b");
    auto launched = launches();
    // Two launches, with the first start successful, show that the second waited for the loading
    // server and then replaced it, rather than cutting its boot short.
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_FALSE(test::processAlive(launched[0].pid));
}

TEST_F(ServerLifecycleTest, AParallelStartGivesUpWhenTheOtherIsStillLoading) {
    // With -1 the server never reports healthy, so the first start stays pending for as long as
    // this test needs it.
    putModel("qwen1_5-1_8b", "boot_ms=-1");
    auto timings = shortTimings();
    // This limits how long a start waits for another one in its slot. It is kept short because the
    // second start below has to run into it.
    timings.parallelWait = 500ms;
    KivLlm& llm = manager(timings);
    auto a = startAsync(llm, "qwen1_5-1_8b");
    ASSERT_TRUE(test::pumpUntil([&] { return launches().size() == 1; }));
    auto second = start(llm, "qwen1_5-1_8b");
    EXPECT_EQ(second.error, "等模型启动超时");
    llm.stop(true);  // ends the first start too
    auto first = await(a);
    EXPECT_FALSE(first.ok());
    // The start that gave up must not have launched a server of its own.
    EXPECT_EQ(launches().size(), 1u);
}

// 40 listening sockets from `first` on; the ones already taken by something else stay taken too.
std::vector<UniqueFd> occupyPorts(int first) {
    // The descriptors hold the ports, so a port is taken only as long as the caller keeps the
    // returned vector.
    std::vector<UniqueFd> sockets;
    for (int port = first; port < first + 40; ++port) {
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // Earlier servers' connections may linger in TIME_WAIT on these ports.
        int on = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding alone is not enough: on Linux, sockets with SO_REUSEADDR can share a port until
        // one of them listens. A failed socket is closed at the end of the round, after errno has
        // been read.
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd.get(), 4) == 0)
            sockets.push_back(std::move(fd));
        else if (errno != EADDRINUSE)  // held by another test's connection: no server can have it either
            ADD_FAILURE() << "port " << port << ": " << std::strerror(errno);
    }
    return sockets;
}

TEST_F(ServerLifecycleTest, WithEveryChatPortTakenTheEmbedSlotStillStarts) {
    putModel("qwen1_5-0_5b");
    putModel("bge-small-zh");
    // This has to stay in scope to the end of the test, as destroying it would free the chat ports
    // again.
    auto taken = occupyPorts(49310);
    KivLlm& llm = manager();
    EXPECT_EQ(start(llm, "qwen1_5-0_5b").error, "本机找不到空闲端口");
    // The search for a port fails before any process is launched.
    EXPECT_TRUE(launches().empty());
    auto embed = start(llm, "bge-small-zh");
    ASSERT_TRUE(embed.ok()) << *embed.error;
    EXPECT_TRUE(inRange(embed.reply["port"], 49350)) << embed.reply["port"];
}

TEST_F(ServerLifecycleTest, AServerThatNeverGetsHealthyFailsWithTheLogPathAndIsGone) {
    putModel("qwen1_5-1_8b", "boot_ms=-1");
    auto timings = shortTimings();
    // The error text quotes this limit, so 1s here becomes the "1 秒" expected below.
    timings.bootTimeout = 1s;
    KivLlm& llm = manager(timings);
    auto started = start(llm, "qwen1_5-1_8b");
    EXPECT_EQ(started.error, "模型 1 秒内没起来，详见 " + appDataPath() + "/llm-server.log");
    auto launched = launches();
    ASSERT_EQ(launched.size(), 1u);
    // The failed start has already ended its process by the time it returns, so nothing is pumped
    // or awaited here.
    EXPECT_FALSE(test::processAlive(launched[0].pid));
    EXPECT_EQ(llm.status()["chat"]["running"], false);
    EXPECT_FALSE(stateFile());
}

TEST_F(ServerLifecycleTest, ServersThatCannotStartOrLoadFailWithTheirReason) {
    // Weights the server cannot load: it refuses them and ends, which ends the health wait.
    putModel("qwen1_5-1_8b");
    // The manager is fetched while the weights still exist; they are taken away only afterwards.
    KivLlm& llm = manager();
    removeModel("qwen1_5-1_8b");
    std::filesystem::create_directories(modelPath("qwen1_5-1_8b"));  // listed, but no weights
    auto refused = start(llm, "qwen1_5-1_8b");
    // The text names the full 20 second limit even though the server's exit ends the wait earlier.
    EXPECT_EQ(refused.error, "模型 20 秒内没起来，详见 " + appDataPath() + "/llm-server.log");
    EXPECT_NE(serverLog().find("stand-in: error: failed to load model"), std::string::npos);

    // A program that cannot be executed.
    std::filesystem::remove(program());
    // Executing a script whose interpreter is missing fails with ENOENT although the script itself
    // exists, and that is the reason the error must carry.
    putExternal("llm/bin/llama-server", "#!/nonexistent/interpreter\n");
    ::chmod(program().c_str(), 0755);
    auto failed = start(llm, "qwen1_5-1_8b");
    EXPECT_EQ(failed.error, "起不来 llama-server：" + std::system_category().message(ENOENT));
    EXPECT_FALSE(stateFile());

    std::filesystem::remove(program());
    // With no program file at all, the error is the one for a pack without built-in models, not a
    // launch error.
    EXPECT_EQ(start(llm, "qwen1_5-1_8b").error, "这个安装包里没有内置模型文件");
}

TEST_F(ServerLifecycleTest, AServerThatDiesEmptiesItsSlot) {
    // The server comes up normally and ends by itself after 400 ms, which leaves time to see the
    // state file before it goes.
    putModel("qwen1_5-1_8b", "exit_after_ms=400");
    KivLlm& llm = manager();
    ASSERT_TRUE(start(llm, "qwen1_5-1_8b").ok());
    ASSERT_TRUE(stateFile());
    // The exit notice empties the slot and the state file.
    EXPECT_TRUE(test::pumpUntil([&] { return !stateFile(); }));
    EXPECT_EQ(llm.status()["running"], false);
}

TEST_F(ServerLifecycleTest, ANewStartKeepsItsEntryWhenTheOldServerEndsLater) {
    std::string release = appDataPath() + "/release";
    // After SIGTERM the server lives on until the release file exists, so the test decides when it
    // ends.
    putModel("qwen1_5-1_8b", "on_term=wait:" + release);
    auto timings = shortTimings();
    // A grace this long keeps the manager from killing the old server before it is released.
    timings.stopGrace = 60s;
    KivLlm& llm = manager(timings);
    test::LogCapture log;
    auto old = start(llm, "qwen1_5-1_8b");
    ASSERT_TRUE(old.ok());
    llm.stop(false);  // the old server holds on until released
    // The line in the server's own log proves that the signal arrived and that the server is now
    // holding on.
    ASSERT_TRUE(test::pumpUntil([&] { return logCount("SIGTERM, waiting") == 1; }));
    EXPECT_EQ(llm.status()["running"], false);

    auto fresh = start(llm, "qwen1_5-1_8b");
    ASSERT_TRUE(fresh.ok()) << *fresh.error;
    EXPECT_NE(fresh.reply["port"], old.reply["port"]);  // the old one still listens
    // The old server may end only now, when the new one already owns the slot.
    files::writeAtomic(release, "");
    // This line marks the old server's end as handled, so the checks below see the slot after that
    // clean-up has run.
    ASSERT_TRUE(test::pumpUntil([&] { return log.contains("[KivLlm] stopped chat"); }));
    EXPECT_FALSE(test::processAlive(launches()[0].pid));

    json status = llm.status();
    EXPECT_EQ(status["running"], true);
    EXPECT_EQ(status["port"], fresh.reply["port"]);
    EXPECT_EQ(stateFile(), stateLine("chat", launches()[1].pid, "qwen1_5-1_8b", fresh.reply["port"]));
}

TEST_F(ServerLifecycleTest, AStartRightAfterADeathKeepsItsServer) {
    putModel("qwen1_5-1_8b", "exit_after_ms=300");
    KivLlm& llm = manager();
    ASSERT_TRUE(start(llm, "qwen1_5-1_8b").ok());
    ASSERT_TRUE(test::pumpUntil([&] { return logCount("exiting on its own") == 1; }));
    // From here until the new start has returned, the main context must not run. The loop below
    // therefore sleeps instead of pumping, which would deliver the notice too early.
    const pid_t dead = launches().at(0).pid;
    while (test::processAlive(dead)) std::this_thread::sleep_for(5ms);
    // The notice of that death is still queued while the next start takes the slot.
    putModel("qwen1_5-1_8b");
    // The model was put again without exit_after_ms, so this second server stays up.
    auto pending = startAsync(llm, "qwen1_5-1_8b");
    // get() blocks this thread without running the main context, which keeps the old notice queued
    // until the new server has the slot.
    auto fresh = pending.get();
    ASSERT_TRUE(fresh.ok()) << *fresh.error;
    EXPECT_EQ(fresh.reply["reused"], false);
    // Now the late notice is delivered. It belongs to the dead pid and must leave the new entry
    // and the state file alone.
    test::pumpFor(200ms);
    EXPECT_EQ(llm.status()["running"], true);
    EXPECT_EQ(stateFile(), stateLine("chat", launches()[1].pid, "qwen1_5-1_8b", fresh.reply["port"]));
}

TEST_F(ServerLifecycleTest, AnIdleServerIsUnloadedAtTheNextCheck) {
    putModel("qwen1_5-1_8b");
    auto timings = shortTimings();
    timings.idle = 1s;
    // With a check every 200 ms and a limit of 1s, the unloading falls on the first check after
    // the limit, so it can come up to about 200 ms late.
    timings.idleCheckEvery = 200ms;
    KivLlm& llm = manager(timings);
    test::LogCapture log;
    ASSERT_TRUE(start(llm, "qwen1_5-1_8b").ok());
    ASSERT_TRUE(test::pumpUntil([&] { return log.contains("[KivLlm] stopped chat"); }));
    EXPECT_TRUE(log.contains("[KivLlm] idle 1s, unloading chat"));
    EXPECT_FALSE(test::processAlive(launches()[0].pid));
    EXPECT_FALSE(stateFile());
    EXPECT_EQ(llm.status()["running"], false);
}

TEST_F(ServerLifecycleTest, StopEndsEveryServerWithoutWaitingOnTheMainThread) {
    putModel("qwen1_5-0_5b");
    putModel("bge-small-zh");
    KivLlm& llm = manager();
    ASSERT_TRUE(start(llm, "qwen1_5-0_5b").ok());
    ASSERT_TRUE(start(llm, "bge-small-zh").ok());
    std::string running = stateFile().value_or("");
    // The entries are joined by a line break with none at the end, so one break means two servers.
    ASSERT_EQ(std::count(running.begin(), running.end(), '\n'), 1) << running;
    // The capture begins after both starts, so the two lines awaited below can only come from what
    // follows.
    test::LogCapture log;
    llm.stop(false);
    // Nothing has been pumped since stop(), so the slots must read as empty as soon as it returns.
    json status = llm.status();
    EXPECT_EQ(status["chat"]["running"], false);
    EXPECT_EQ(status["embed"]["running"], false);
    // The state file follows on the blocking pool: the page's stop does not wait for the disk.
    EXPECT_TRUE(test::pumpUntil([&] { return !stateFile(); })) << stateFile().value_or("");
    ASSERT_TRUE(test::pumpUntil([&] { return log.lines().size() == 2; }));
    EXPECT_TRUE(log.contains("[KivLlm] stopped chat"));
    EXPECT_TRUE(log.contains("[KivLlm] stopped embed"));
    for (const auto& launch : launches()) EXPECT_FALSE(test::processAlive(launch.pid));
}

// Both servers hold on after SIGTERM until a file appears, which is written only once both have
// been asked: stopping them one after the other would kill the first after the grace instead.
TEST_F(ServerLifecycleTest, ShutDownSignalsEveryServerBeforeWaiting) {
    std::string release = appDataPath() + "/release";
    putModel("qwen1_5-0_5b", "on_term=wait:" + release);
    putModel("bge-small-zh", "on_term=wait:" + release);
    auto timings = shortTimings();
    timings.stopGrace = 5s;
    KivLlm& llm = manager(timings);
    ASSERT_TRUE(start(llm, "qwen1_5-0_5b").ok());
    ASSERT_TRUE(start(llm, "bge-small-zh").ok());
    // shutDown() blocks this thread, so another one has to watch the log and release the servers.
    // It polls for about 10 seconds at most (1000 times 10 ms) and then writes the file anyway, so
    // the servers are not left waiting.
    std::thread releaser([&] {
        for (int i = 0; i < 1000 && logCount("SIGTERM, waiting") < 2; ++i) std::this_thread::sleep_for(10ms);
        files::writeAtomic(release, "");
    });
    llm.shutDown();
    releaser.join();
    // A server writes this line when it leaves by itself after the release, so a count of two
    // means that neither was killed.
    EXPECT_EQ(logCount("SIGTERM, exiting"), 2u) << serverLog();
    for (const auto& launch : launches()) EXPECT_FALSE(test::processAlive(launch.pid));
    EXPECT_FALSE(stateFile());
}

TEST_F(ServerLifecycleTest, ShutDownKillsAServerThatIgnoresSigtermAndRefusesLaterStarts) {
    putModel("qwen1_5-1_8b", "on_term=ignore");
    auto timings = shortTimings();
    // The server ignores SIGTERM, so shutDown() has to wait out this grace before it kills; a
    // short one keeps the test quick.
    timings.stopGrace = 300ms;
    KivLlm& llm = manager(timings);
    ASSERT_TRUE(start(llm, "qwen1_5-1_8b").ok());
    llm.shutDown();
    // The ignored signal shows in the log, so SIGTERM was tried before the kill.
    EXPECT_EQ(logCount("SIGTERM ignored"), 1u);
    EXPECT_FALSE(test::processAlive(launches()[0].pid));
    EXPECT_FALSE(stateFile());
    EXPECT_FALSE(start(llm, "qwen1_5-1_8b").ok());
    // The count is still one: the refused start launched nothing.
    EXPECT_EQ(launches().size(), 1u);
}

}  // namespace
}  // namespace kiv
