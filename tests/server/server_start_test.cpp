// Start-up: candidate ports, the remembered port file, log lines, the ready notification, and
// stopping and starting again.
#include <atomic>
#include <filesystem>
#include <thread>

#include "common/main_queue.h"
#include "common/notification_center.h"
#include "server/port_memory.h"
#include "server_test_support.h"

namespace kiv::test {
namespace {

// Starts real servers on loopback and checks which port they bind, what they write to .http-port
// and what they log. A start tries the remembered port, then these three in order, then lets the
// system choose, and saves the result if it differs. The PortFileTest cases begin with no port
// file and no running server, so they set up the file before calling start. The lifecycle cases
// begin with a server already listening on a remembered free port.
const std::vector<uint16_t> kWellKnown = {49597, 49598, 49599};

// The well-known ports can be held by a shell running on this machine; then these cases
// cannot run.
#define REQUIRE_WELL_KNOWN_PORTS_FREE()                                                            \
    for (uint16_t wellKnown : kWellKnown) {                                                        \
        if (!portIsFree(wellKnown)) GTEST_SKIP() << "port " << wellKnown << " is used by another program"; \
    }

// An unreadable file comes back as "<missing>", so a failed comparison tells it apart from an
// empty file.
std::string portFile(const TempDir& appData) { return files::read(appData.file(".http-port")).value_or("<missing>"); }

// The old port is a string because the log says "无" when no usable port was remembered.
std::string changeLine(const std::string& from, uint16_t to) {
    return "[KivHttp] 端口由 " + from + " 变更为 " + std::to_string(to) + "，已记录";
}

bool anyLineContains(const LogCapture& log, const std::string& text) {
    for (const auto& line : log.lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// The final 0 asks the system for a free port. A remembered 49598 moves to the front and is not
// listed twice. 1024 is ignored and 1025 is used, so the lowest port that counts is 1025.
TEST(CandidatePorts, RememberedPortComesFirstWithoutRepeats) {
    using Ports = std::vector<uint16_t>;
    EXPECT_EQ(http::candidatePorts(std::nullopt), (Ports{49597, 49598, 49599, 0}));
    EXPECT_EQ(http::candidatePorts(49598), (Ports{49598, 49597, 49599, 0}));
    EXPECT_EQ(http::candidatePorts(50123), (Ports{50123, 49597, 49598, 49599, 0}));
    EXPECT_EQ(http::candidatePorts(1024), (Ports{49597, 49598, 49599, 0}));
    EXPECT_EQ(http::candidatePorts(1025), (Ports{1025, 49597, 49598, 49599, 0}));
}

// Both defaults are switched off so that each case decides what the port file holds before the
// first start.
class PortFileTest : public ServerFixture {
protected:
    bool startServer() const override { return false; }
    bool rememberFreePort() const override { return false; }
};

TEST_F(PortFileTest, ReadSavedPortTable) {
    struct Case {
        std::string content;
        std::optional<uint16_t> port;
    };
    // Blanks around the number and a plus sign are accepted, but anything else beside the digits
    // spoils the whole file. The range must be checked before narrowing to 16 bits: 70000 would
    // otherwise become 4464, and 65536 would become 0.
    const Case cases[] = {
        {"49598\n", 49598}, {" \t50001 \r\n", 50001}, {"+50002", 50002}, {"1025", 1025},  {"65535", 65535},
        {"1024", {}},       {"0", {}},               {"70000", {}},     {"65536", {}},   {"-5", {}},
        {"letters", {}},    {"49598x", {}},           {"", {}},          {"4 9598", {}},  {"0x1F00", {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(files::writeAtomic(appData.file(".http-port"), c.content));
        EXPECT_EQ(http::readSavedPort(), c.port) << '"' << c.content << '"';
    }
    // A missing file gives the same result as an unusable one.
    std::filesystem::remove(appData.file(".http-port"));
    EXPECT_EQ(http::readSavedPort(), std::nullopt);
}

TEST_F(PortFileTest, SavePortWritesBareDigits) {
    http::savePort(50321);
    EXPECT_EQ(portFile(appData), "50321");
}

TEST_F(PortFileTest, RememberedPortIsBoundFirstAndNotRewritten) {
    uint16_t remembered = freeLoopbackPort();
    // savePort writes bare digits, so the newline works as a marker: if it is still there after
    // the start, the file was not written again.
    const std::string content = std::to_string(remembered) + "\n";
    ASSERT_TRUE(files::writeAtomic(appData.file(".http-port"), content));
    LogCapture log;
    server().start();
    EXPECT_EQ(server().port(), remembered);
    EXPECT_FALSE(anyLineContains(log, "变更为"));
    EXPECT_FALSE(anyLineContains(log, "bind 端口"));
    EXPECT_EQ(portFile(appData), content);
    // Comparing the whole log also rules out extra lines that the two searches above do not look
    // for.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[KivHttp] start() 进入",
                                                     "[KivHttp] ready on 127.0.0.1:" + std::to_string(remembered)}));
}

TEST_F(PortFileTest, UnusablePortFileCountsAsNoRememberedPort) {
    // This has to stand in the test body itself, because GTEST_SKIP returns only from the function
    // it is used in.
    REQUIRE_WELL_KNOWN_PORTS_FREE();
    for (const std::string content : {"1024", "0", "70000", "-5", "letters"}) {
        // The previous round's start has replaced the file with 49597, so the bad content is
        // written anew each time.
        ASSERT_TRUE(files::writeAtomic(appData.file(".http-port"), content));
        LogCapture log;
        server().start();
        EXPECT_EQ(server().port(), 49597) << content;
        EXPECT_TRUE(log.contains(changeLine("无", 49597))) << content;
        EXPECT_EQ(portFile(appData), "49597") << content;
        // Closes the listener, so that the next round finds 49597 free again.
        server().stop();
    }
}

TEST_F(PortFileTest, RememberedWellKnownPortKeepsItsPlace) {
    REQUIRE_WELL_KNOWN_PORTS_FREE();
    // 49598 is second in the fixed list, so binding it while 49597 is free shows that the
    // remembered port goes first.
    ASSERT_TRUE(files::writeAtomic(appData.file(".http-port"), "49598\n"));
    LogCapture log;
    server().start();
    EXPECT_EQ(server().port(), 49598);
    EXPECT_FALSE(anyLineContains(log, "变更为"));
    EXPECT_EQ(portFile(appData), "49598\n");
}

TEST_F(PortFileTest, TakenRememberedPortFallsBackInOrder) {
    REQUIRE_WELL_KNOWN_PORTS_FREE();
    // The descriptor must live until the end of the test, since closing it would free the port.
    UniqueFd taken = listenOn(49598);
    ASSERT_TRUE(taken);
    ASSERT_TRUE(files::writeAtomic(appData.file(".http-port"), "49598"));
    LogCapture log;
    server().start();
    // After the remembered port fails, the search goes to the head of the list and not to 49599,
    // the one after 49598.
    EXPECT_EQ(server().port(), 49597);
    EXPECT_TRUE(log.contains("[KivHttp] bind 端口 49598 失败 errno=" + std::to_string(EADDRINUSE)));
    EXPECT_TRUE(log.contains(changeLine("49598", 49597)));
    EXPECT_EQ(portFile(appData), "49597");
}

TEST_F(PortFileTest, AllWellKnownPortsTakenLetsTheSystemChoose) {
    REQUIRE_WELL_KNOWN_PORTS_FREE();
    // Keeps all three listeners open for the whole test, including the second start below.
    std::vector<UniqueFd> taken;
    for (uint16_t wellKnown : kWellKnown) {
        taken.push_back(listenOn(wellKnown));
        ASSERT_TRUE(taken.back());
    }
    LogCapture log;
    server().start();
    const uint16_t chosen = server().port();
    ASSERT_NE(chosen, 0);
    EXPECT_EQ(std::count(kWellKnown.begin(), kWellKnown.end(), chosen), 0);
    // The log must show one failed bind for each fixed port, in list order, then the change, then
    // the ready line. The old port is "无" because this fixture leaves no port file.
    std::vector<std::string> expected = {"[KivHttp] start() 进入"};
    for (uint16_t wellKnown : kWellKnown) {
        expected.push_back("[KivHttp] bind 端口 " + std::to_string(wellKnown) + " 失败 errno=" + std::to_string(EADDRINUSE));
    }
    expected.push_back(changeLine("无", chosen));
    expected.push_back("[KivHttp] ready on 127.0.0.1:" + std::to_string(chosen));
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(portFile(appData), std::to_string(chosen));
    EXPECT_EQ(get(chosen, "/missing").statusLine, "HTTP/1.1 404 Not Found");

    // The next start tries the chosen port first.
    server().stop();
    LogCapture again;
    server().start();
    EXPECT_EQ(server().port(), chosen);
    // The three fixed ports are still taken, so a start that tried them before the remembered port
    // would log failures here.
    EXPECT_FALSE(anyLineContains(again, "bind 端口"));
    EXPECT_FALSE(anyLineContains(again, "变更为"));
}

using ServerLifecycleTest = ServerFixture;

TEST_F(ServerLifecycleTest, FoldersAndBaseURL) {
    EXPECT_EQ(server().importRoot(), appData.path() + "/import");
    EXPECT_TRUE(std::filesystem::is_directory(server().importRoot()));
    EXPECT_EQ(server().webRoot(), testResources().path() + "/www");
    EXPECT_EQ(server().baseURL(), "http://127.0.0.1:" + std::to_string(port()) + "/");
}

TEST_F(ServerLifecycleTest, ReadyIsPostedOnTheMainQueue) {
    // The observer is not removed when the test ends, so what it touches must outlive the test
    // body. The flag keeps a repeated run in the same process from adding a second observer, which
    // would count each notification twice.
    static std::atomic<int> posted{0};
    static std::atomic<bool> onMain{true};
    static bool observing = false;
    if (!observing) {
        observing = true;
        NotificationCenter::shared().addObserver(kivHttpReady, NotificationCenter::Delivery::MainQueue,
                                                 [](const Notification& note) {
                                                     if (!isMainThread()) onMain = false;
                                                     if (note.object.is_null() && note.userInfo.is_null()) ++posted;
                                                 });
    }
    pumpFor(std::chrono::milliseconds(50));  // the fixture's own start
    // Read after pumping, so that the notification from SetUp's start is not taken for the one
    // expected below.
    int before = posted;
    server().start();
    // Deliveries to the main queue wait until this thread pumps it, so the count cannot have moved
    // yet.
    EXPECT_EQ(posted, before) << "posted before start() returned";
    EXPECT_TRUE(pumpUntil([&] { return posted == before + 1; }));
    EXPECT_TRUE(onMain);
}

TEST_F(ServerLifecycleTest, StopClosesTheListenerAndStartOpensItAgain) {
    // Kept in a variable because port() returns 0 once the server has stopped.
    const uint16_t first = port();
    server().stop();
    EXPECT_EQ(server().port(), 0);
    EXPECT_EQ(server().baseURL(), std::nullopt);
    EXPECT_FALSE(RawClient(first).connected());
    server().stop();  // stopping twice is harmless

    webFile("index.html", "<h1>kernel</h1>");
    server().start();
    EXPECT_EQ(server().port(), first);  // remembered
    EXPECT_EQ(get(port(), "/").body, "<h1>kernel</h1>");
}

TEST_F(ServerLifecycleTest, RepeatedStartsReplaceTheListener) {
    webFile("index.html", "<h1>kernel</h1>");
    // No stop between the starts: each one has to replace a listener that is still open and leave
    // a server that answers.
    for (int i = 0; i < 20; ++i) {
        server().start();
        ASSERT_NE(port(), 0);
        EXPECT_EQ(get(port(), "/").body, "<h1>kernel</h1>") << i;
    }
}

TEST_F(ServerLifecycleTest, ConnectionsAcceptedBeforeStopAreServedToTheEnd) {
    webFile("index.html", "<h1>kernel</h1>");
    const uint16_t served = port();
    RawClient client(served);
    ASSERT_TRUE(client.connected());
    const std::string request = getRequest(served, "/");
    // Ten bytes are less than a full head, so the connection is still waiting for input when the
    // server stops.
    client.send(request.substr(0, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the listener start reading
    // The pause before this matters: a connection not yet accepted would be dropped together with
    // the listening socket.
    server().stop();
    client.send(request.substr(10));
    EXPECT_EQ(parseAnswer(client.readAll()).body, "<h1>kernel</h1>");
}

}  // namespace
}  // namespace kiv::test
