#include "common/network_state.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace kiv::net {
namespace {

constexpr unsigned kRouteUp = 0x0001;
constexpr unsigned kRouteReject = 0x0200;

std::mutex tablesMutex;
std::string ipv4Table = "/proc/net/route";
std::string ipv6Table = "/proc/net/ipv6_route";

// "Iface Destination Gateway Flags …" after one header line; addresses in hexadecimal.
bool ipv4DefaultRoute(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway;
        unsigned flags = 0;
        if (!(fields >> iface >> destination >> gateway >> std::hex >> flags)) continue;
        if (destination == "00000000" && iface != "lo" && (flags & kRouteUp)) return true;
    }
    return false;
}

// "destination prefix source prefix next-hop metric refs use flags iface", no header.
bool ipv6DefaultRoute(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refs, use, iface;
        unsigned flags = 0;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refs >> use >> std::hex >>
              flags >> iface))
            continue;
        if (destination == std::string(32, '0') && prefix == "00" && iface != "lo" && (flags & kRouteUp) &&
            !(flags & kRouteReject))
            return true;
    }
    return false;
}

}  // namespace

bool hasNetworkRoute() {
    std::string v4, v6;
    {
        std::lock_guard lock(tablesMutex);
        v4 = ipv4Table;
        v6 = ipv6Table;
    }
    return ipv4DefaultRoute(v4) || ipv6DefaultRoute(v6);
}

void setRouteTablesForTesting(std::string ipv4Path, std::string ipv6Path) {
    std::lock_guard lock(tablesMutex);
    ipv4Table = ipv4Path.empty() ? "/proc/net/route" : std::move(ipv4Path);
    ipv6Table = ipv6Path.empty() ? "/proc/net/ipv6_route" : std::move(ipv6Path);
}

}  // namespace kiv::net
