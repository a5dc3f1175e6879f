// Hostile or broken clients over real sockets: the server never crashes, stays silent where a
// request is refused without an answer, frees its workers within the time-outs and keeps
// answering everyone else.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <thread>

#include "server_test_support.h"

namespace kiv::test {
namespace {

constexpr auto kShortReceive = std::chrono::milliseconds(500);
constexpr auto kShortSend = std::chrono::milliseconds(300);

class BadInputTest : public ServerFixture {
protected:
    std::chrono::milliseconds receiveTimeout() const override { return kShortReceive; }
    std::chrono::milliseconds sendTimeout() const override { return kShortSend; }

    void SetUp() override {
        ServerFixture::SetUp();
        webFile("index.html", "<h1>kernel</h1>");
    }

    // A well-formed request answered within the given time, proof that the server is alive
    // and not queued behind the misbehaving clients.
    bool servesPromptly(std::chrono::milliseconds within = std::chrono::milliseconds(2000)) {
        RawClient client(port());
        if (!client.connected()) return false;
        client.send(getRequest(port(), "/"));
        return parseAnswer(client.readAll(within)).body == "<h1>kernel</h1>";
    }

    // Sends the bytes, tells the server nothing more is coming, and returns its answer.
    std::string sendAndFinish(const std::string& bytes) {
        RawClient client(port());
        client.send(bytes);
        ::shutdown(client.fd(), SHUT_WR);
        std::string answer = client.readAll();
        EXPECT_TRUE(client.closedByPeer());
        return answer;
    }
};

TEST_F(BadInputTest, RandomBytesGetNoAnswerOrARefusal) {
    std::mt19937 random(7);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 200; ++i) {
        std::string bytes;
        size_t length = random() % 3000;
        for (size_t j = 0; j < length; ++j) bytes.push_back(static_cast<char>(random() % 256));
        if (i % 2) bytes.insert(random() % (bytes.size() + 1), "\r\n\r\n");
        auto client = std::make_unique<RawClient>(port());
        client->send(bytes);
        ::shutdown(client->fd(), SHUT_WR);
        clients.push_back(std::move(client));
    }
    for (auto& client : clients) {
        std::string answer = client->readAll();
        EXPECT_TRUE(client->closedByPeer());
        // Without a Host line for this server nothing is served.
        if (!answer.empty()) {
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 Forbidden\r\n")) << answer.substr(0, 40);
        }
    }
    EXPECT_TRUE(servesPromptly());
}

TEST_F(BadInputTest, IncompleteHeadsAreClosedWithoutAnswer) {
    const std::string request = getRequest(port(), "/");
    // Peer closes early.
    EXPECT_EQ(sendAndFinish(request.substr(0, request.size() - 2)), "");
    // Peer goes quiet: closed after the receive time-out.
    RawClient quiet(port());
    quiet.send(request.substr(0, 20));
    EXPECT_EQ(quiet.readAll(kShortReceive * 6), "");
    EXPECT_TRUE(quiet.closedByPeer());
}

TEST_F(BadInputTest, OversizedHeadIsClosedWithoutAnswer) {
    RawClient client(port());
    std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\nX-Big: ";
    head += std::string((1 << 20) + 4096, 'a');
    client.send(head);  // may fail part-way once the server has given up
    EXPECT_EQ(client.readAll(), "");
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_TRUE(servesPromptly());
}

TEST_F(BadInputTest, HeadThatIsNotUtf8IsClosedWithoutAnswer) {
    for (const std::string bad : {"\xFF\xFE", "\xC0\xAF", "\xED\xA0\x80"}) {
        EXPECT_EQ(sendAndFinish("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                                "\r\nX-Name: " + bad + "\r\n\r\n"),
                  "");
    }
    EXPECT_TRUE(servesPromptly());
}

TEST_F(BadInputTest, ContentLengthValues) {
    struct Case {
        std::string value;
        bool answered;
    };
    const Case cases[] = {
        {"abc", true},                     // not a number: no body
        {"-5", true},                      // negative: no body
        {"99999999999999999999", true},    // does not fit: not a number
        {"9223372036854775807", false},    // beyond the body cap: refused
        {"1000000000000", false},
    };
    for (const auto& c : cases) {
        RawClient client(port());
        client.send(getRequest(port(), "/", "Content-Length: " + c.value + "\r\n"));
        // No shutdown: an answered request must not wait for a body that is not coming.
        std::string answer = client.readAll(std::chrono::milliseconds(kShortReceive / 2));
        if (c.answered) {
            EXPECT_EQ(parseAnswer(answer).body, "<h1>kernel</h1>") << c.value;
        } else {
            EXPECT_EQ(answer, "") << c.value;
            EXPECT_TRUE(client.closedByPeer()) << c.value;
        }
    }
}

TEST_F(BadInputTest, BodyIsAwaitedAcrossPieces) {
    RawClient client(port());
    client.send(getRequest(port(), "/", "Content-Length: 10\r\n") + "hello");
    EXPECT_EQ(client.readAll(std::chrono::milliseconds(150)), "");  // still waiting for the body
    client.send("world");
    EXPECT_EQ(parseAnswer(client.readAll()).body, "<h1>kernel</h1>");
}

TEST_F(BadInputTest, ThousandsOfHeadersWithinTheCap) {
    std::string headers;
    for (int i = 0; i < 20000; ++i) headers += "X-Header-" + std::to_string(i) + ": v\r\n";
    Answer answer = get(port(), "/", headers);
    EXPECT_EQ(answer.body, "<h1>kernel</h1>");
}

TEST_F(BadInputTest, SlowClientIsServedWhileOthersAreToo) {
    const std::string request = getRequest(port(), "/");
    RawClient slow(port());
    // Each pause is shorter than the receive time-out, so the slow client stays welcome.
    for (size_t at = 0; at < request.size(); at += 8) {
        slow.send(request.substr(at, 8));
        EXPECT_TRUE(servesPromptly());
        std::this_thread::sleep_for(kShortReceive / 5);
    }
    EXPECT_EQ(parseAnswer(slow.readAll()).body, "<h1>kernel</h1>");
}

TEST_F(BadInputTest, IdleCrowdBeyondTheConnectionLimitDoesNotLockOthersOut) {
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 300; ++i) {
        // Paced so that the listen backlog of 32 never overflows, which would only add the
        // client's one-second SYN retry to the test's time.
        if (i % 16 == 15) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        idle.push_back(std::make_unique<RawClient>(port()));
        ASSERT_TRUE(idle.back()->connected());
    }
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(servesPromptly(kShortReceive / 2));
    for (auto& client : idle) {
        EXPECT_EQ(client->readAll(kShortReceive * 6), "");
        EXPECT_TRUE(client->closedByPeer());
    }
    EXPECT_TRUE(servesPromptly());
}

TEST_F(BadInputTest, ClientsThatStopReadingFreeTheirWorkersAfterTheSendTimeOut) {
    // A sparse 64 MB file: far more than the socket buffers hold.
    const int64_t size = int64_t{64} << 20;
    std::string path = webFile("big.bin", "");
    {
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_EQ(::ftruncate(fd.get(), size), 0);
    }
    // More stalled readers than there are workers.
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (int i = 0; i < 24; ++i) {
        auto client = std::make_unique<RawClient>(port(), 4096);
        client->send(getRequest(port(), "/big.bin"));
        stalled.push_back(std::move(client));
    }
    // Each stalled answer gives up after at most two send time-outs without progress (one for
    // the head's partial write, one for the next); 24 clients need two rounds of the workers.
    std::this_thread::sleep_for(kShortSend * 8);
    EXPECT_TRUE(servesPromptly(kShortSend));
    // Reading now shows whether the server kept sending: it must have closed early.
    for (auto& client : stalled) {
        std::string received = client->readAll(std::chrono::milliseconds(10000));
        EXPECT_TRUE(client->closedByPeer());
        EXPECT_LT(static_cast<int64_t>(received.size()), size);
        EXPECT_TRUE(received.starts_with("HTTP/1.1 200 OK\r\n"));
    }
}

}  // namespace
}  // namespace kiv::test
