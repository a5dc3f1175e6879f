// Many clients at once, also while the listener is being replaced: every answer that arrives
// is whole and right. Run under TSan to catch races between start() and the workers.
#include <atomic>
#include <thread>

#include "server_test_support.h"

namespace kiv::test {
namespace {

std::string patterned(size_t size) {
    std::string content;
    content.reserve(size);
    for (size_t i = 0; i < size; ++i) content.push_back(static_cast<char>((i * 7919) % 251));
    return content;
}

using ConcurrencyTest = ServerFixture;

TEST_F(ConcurrencyTest, ParallelClientsGetWholeAnswers) {
    const std::string content = patterned(256 * 1024);
    webFile("parallel.bin", content);
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    clients.reserve(8);
    for (int t = 0; t < 8; ++t) {
        clients.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                int64_t start = (t * 25 + i) * 997 % 200000;
                Answer whole = get(port(), "/parallel.bin");
                Answer part = get(port(), "/parallel.bin", "Range: bytes=" + std::to_string(start) + "-\r\n");
                if (whole.body != content) ++wrong;
                if (part.body != content.substr(static_cast<size_t>(start))) ++wrong;
            }
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(ConcurrencyTest, RestartsWhileClientsAreBeingServed) {
    const std::string content = patterned(64 * 1024);
    webFile("restart.bin", content);
    const uint16_t served = port();  // remembered, so every restart binds it again
    std::atomic<bool> done{false};
    std::atomic<int> whole{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    clients.reserve(4);
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&] {
            while (!done) {
                RawClient client(served);
                if (!client.connected()) continue;  // between two listeners
                client.send(getRequest(served, "/restart.bin"));
                std::string raw = client.readAll();
                // A connection still queued in a closing listener is reset unanswered; one
                // that was accepted is served to the end.
                if (raw.empty()) continue;
                if (parseAnswer(raw).body == content) {
                    ++whole;
                } else {
                    ++wrong;
                }
            }
        });
    }
    for (int i = 0; i < 15; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        server().start();
        ASSERT_EQ(port(), served);
    }
    done = true;
    for (auto& client : clients) client.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(whole, 0);
    EXPECT_EQ(get(port(), "/restart.bin").body, content);
}

}  // namespace
}  // namespace kiv::test
