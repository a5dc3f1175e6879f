// A connection whose daemon stops taking what it is sent, played by a stand-in daemon on a
// socket of the test's own that answers the opening handshake and then shuts its reading side:
// libspeechd's next write meets a closed pipe.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "common/unique_fd.h"
#include "speech/dispatcher_connection.h"
#include "support/test_support.h"

using namespace std::chrono_literals;

namespace {

// Answers every command of one client with success, the client id and output module queries
// with a value, until told to stop reading.
class StandInDaemon {
public:
    explicit StandInDaemon(const std::string& path) : path_(path) {
        listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_.get(), 4), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~StandInDaemon() {
        if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
        ::shutdown(listener_.get(), SHUT_RDWR);
        thread_.join();
        if (client_ >= 0) ::close(client_);
        ::unlink(path_.c_str());
    }
    // From now on whatever the client writes finds the daemon's reading side closed.
    void stopReading() { ::shutdown(client_, SHUT_RD); }
    int commandsRead() const { return commands_; }

private:
    void serve() {
        int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        client_ = fd;
        std::string pending;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
                std::string command = pending.substr(0, end);
                pending.erase(0, end + 2);
                ++commands_;
                std::string reply = "200 OK\r\n";
                if (command == "HISTORY GET CLIENT_ID") reply = "245-7\r\n245 OK CLIENT ID SENT\r\n";
                if (command == "GET OUTPUT_MODULE") reply = "251-espeak-ng\r\n251 OK GET RETURNED\r\n";
                (void)!::write(fd, reply.data(), reply.size());
            }
        }
    }

    std::string path_;
    kiv::UniqueFd listener_;
    std::atomic<int> client_{-1};
    std::atomic<int> commands_{0};
    std::thread thread_;
};

}  // namespace

TEST(DispatcherConnection, ADaemonThatStoppedReadingFailsTheCallWithoutEndingTheApp) {
    kiv::test::TempDir dir;
    std::optional<StandInDaemon> daemon(std::in_place, dir.file("speechd.sock"));
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + dir.file("speechd.sock")).c_str(), 1);
    auto opened = kiv::speech::DispatcherConnection::open("test", [](size_t, kiv::speech::MessageEvent, size_t) {});
    unsetenv("SPEECHD_ADDRESS");
    ASSERT_TRUE(opened.connection) << opened.error;
    int handshake = daemon->commandsRead();
    EXPECT_GT(handshake, 0);

    daemon->stopReading();
    // libspeechd waits for an answer even to a write that failed; the daemon going away for good
    // ends the wait.
    auto cancelled = std::async(std::launch::async, [&] { return opened.connection->cancel(); });
    EXPECT_EQ(cancelled.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(daemon->commandsRead(), handshake) << "the daemon read the cancel";
    daemon.reset();
    ASSERT_EQ(cancelled.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(cancelled.get());
}
