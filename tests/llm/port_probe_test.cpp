// Which local ports the model servers may be given: real sockets on the loopback interface.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "common/unique_fd.h"
#include "llm/port_probe.h"

namespace kiv::llm {
namespace {

// A socket bound to a port the kernel picks; `listening` as a server's, or not as a client
// connection's.
struct HeldPort {
    UniqueFd fd;
    int port = 0;
};

HeldPort holdPort(bool listening) {
    HeldPort held{UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(held.fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (listening) {
        EXPECT_EQ(::listen(held.fd.get(), 1), 0);
    }
    EXPECT_EQ(::getsockname(held.fd.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    held.port = ntohs(address.sin_port);
    return held;
}

TEST(PortProbeTest, APortIsGivenOnlyWhenNothingHoldsIt) {
    struct Case {
        const char* what;
        bool listening;
        bool released;
        bool given;
    };
    for (const Case& c : {Case{"a listening server's", true, false, false},
                          Case{"a socket's that does not listen (a client connection's)", false, false, false},
                          Case{"a released one", false, true, true}}) {
        SCOPED_TRACE(c.what);
        HeldPort held = holdPort(c.listening);
        if (c.released) held.fd.reset();
        auto given = firstFreePort(held.port, 1);
        EXPECT_EQ(given.has_value(), c.given);
        if (given) {
            EXPECT_EQ(*given, held.port);
        }
    }
}

}  // namespace
}  // namespace kiv::llm
