#include "llm/port_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "common/unique_fd.h"

namespace kiv::llm {
namespace {

bool somethingListens(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return true;  // cannot tell: not a port to hand out
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

std::optional<int> firstFreePort(int first, int count) {
    for (int port = first; port < first + count; ++port)
        if (!somethingListens(port)) return port;
    return std::nullopt;
}

}  // namespace kiv::llm
