#include "llm/port_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "common/unique_fd.h"

namespace kiv::llm {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool somethingListens(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return true;  // cannot tell: not a port to hand out
    sockaddr_in address = loopback(port);
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The slots' ports lie in Linux's ephemeral range, so a client connection of any program may
// hold one without listening: connections to it are refused, yet a server cannot bind it.
// SO_REUSEADDR, as servers set it: connections of an earlier server left in TIME_WAIT do not
// keep its port from the next one.
bool canBind(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(port);
    return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

std::optional<int> firstFreePort(int first, int count) {
    for (int port = first; port < first + count; ++port)
        if (!somethingListens(port) && canBind(port)) return port;
    return std::nullopt;
}

}  // namespace kiv::llm
