// Request bodies over real sockets: a request is decided on from its head before its body is
// read, the bodies in flight share one allowance, and a body cut short is no request.
#include <fstream>
#include <thread>

#include "proxy_test_support.h"

namespace kiv::test {
namespace {

// Peak resident memory of this process, in kB.
int64_t peakResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
    }
    return -1;
}

// Starts the peak over from the present size, so that earlier work in the process does not
// hide growth.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The head of a request with a body. The static files answer GET only, which may carry a body too.
std::string headWithBody(const std::string& method, uint16_t port, const std::string& target, int64_t length,
                         const std::string& extra = "") {
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

class RequestBodyTest : public ServerFixture {
protected:
    // Well beyond the wait for an answer on the head alone, so that a server that only answers
    // once it gives up waiting for the body is not mistaken for one that decided on the head.
    std::chrono::milliseconds receiveTimeout() const override { return std::chrono::milliseconds(2500); }

    void SetUp() override {
        ServerFixture::SetUp();
        webFile("index.html", "<h1>kernel</h1>");
    }
};

TEST_F(RequestBodyTest, ForeignPostIsRefusedOnItsHeadAndItsBodyNeverRead) {
    constexpr int64_t kAnnounced = 200'000'000;
    Upstream site;
    site.server.Post("/upload", site.recorder());
    site.start();

    resetPeakResident();
    const int64_t before = peakResidentKb();
    RawClient client(port());
    ASSERT_TRUE(client.send(headWithBody("POST", port(), proxyPath(site.url("/upload")), kAnnounced, "Origin: https://evil.example\r\n")));
    std::string answer = client.readAll(std::chrono::milliseconds(1000));
    const bool answeredOnTheHead = !answer.empty();
    if (!answeredOnTheHead) {
        // A server that waits for the body gets it, from a small buffer, so that only the
        // server's memory can grow.
        const std::string chunk(1 << 20, 'x');
        for (int64_t sent = 0; sent < kAnnounced; sent += static_cast<int64_t>(chunk.size())) {
            if (!client.send(chunk.substr(0, static_cast<size_t>(std::min(static_cast<int64_t>(chunk.size()), kAnnounced - sent))))) break;
        }
        answer = client.readAll();
    }
    const int64_t grown = peakResidentKb() - before;
    EXPECT_TRUE(answeredOnTheHead) << "the answer waited for the body";
    EXPECT_EQ(parseAnswer(answer).statusLine, "HTTP/1.1 403 Forbidden");
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_LT(grown, 16 * 1024) << "peak memory grew by " << grown << " kB";
    EXPECT_TRUE(site.seen().empty());
}

TEST_F(RequestBodyTest, BodiesInFlightShareOneAllowance) {
    // The kernel's own upload of 200 MB is admitted and waits for its body.
    auto first = std::make_unique<RawClient>(port());
    first->send(headWithBody("POST", port(), "/", 200'000'000));
    EXPECT_EQ(first->readAll(std::chrono::milliseconds(300)), "");
    EXPECT_FALSE(first->closedByPeer());

    // Another 100 MB would take the bodies in flight past 256 MiB: refused at once.
    RawClient second(port());
    second.send(headWithBody("POST", port(), "/", 100'000'000));
    Answer refused = parseAnswer(second.readAll());
    EXPECT_EQ(refused.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(second.closedByPeer());

    // A small body still fits beside the first.
    RawClient small(port());
    small.send(headWithBody("GET", port(), "/", 10) + "0123456789");
    EXPECT_EQ(parseAnswer(small.readAll()).body, "<h1>kernel</h1>");

    // Once the first client gives up, its share is free for the next large body.
    first.reset();
    bool admitted = false;
    for (int attempt = 0; attempt < 100 && !admitted; ++attempt) {
        RawClient next(port());
        next.send(headWithBody("POST", port(), "/", 100'000'000));
        std::string answer = next.readAll(std::chrono::milliseconds(200));
        admitted = answer.empty() && !next.closedByPeer();
        if (!admitted) {
            EXPECT_EQ(parseAnswer(answer).statusLine, "HTTP/1.1 503 Service Unavailable");
        }
    }
    EXPECT_TRUE(admitted);
}

TEST_F(RequestBodyTest, BodyCutShortIsNoRequest) {
    Upstream site;
    site.server.Post("/cut", site.recorder());
    site.start();
    struct Case {
        std::string method;
        std::string target;
        bool closeEarly;  // else the client goes quiet past the receive time-out
    };
    const Case cases[] = {
        {"POST", proxyPath(site.url("/cut")), true},
        {"POST", proxyPath(site.url("/cut")), false},
        {"GET", "/", true},
        {"GET", "/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target + (c.closeEarly ? " closed early" : " gone quiet"));
        RawClient client(port());
        client.send(headWithBody(c.method, port(), c.target, 10) + "hello");
        if (c.closeEarly) ::shutdown(client.fd(), SHUT_WR);
        EXPECT_EQ(client.readAll(std::chrono::milliseconds(5000)), "");
        EXPECT_TRUE(client.closedByPeer());
    }
    EXPECT_TRUE(site.seen().empty()) << "a cut-short body was forwarded";
}

}  // namespace
}  // namespace kiv::test
