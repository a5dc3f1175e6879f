#pragma once
// Whether the system has a network at all, so that a failed lookup can be told apart from a
// wrong name: offline, every name fails to resolve. libcurl does not wait for a network.
#include <string>

namespace kiv::net {

// True when a default route (IPv4 or IPv6) leaves through an interface other than loopback.
bool hasNetworkRoute();

// Tests read their own route tables; empty paths restore /proc/net/route and /proc/net/ipv6_route.
void setRouteTablesForTesting(std::string ipv4Path, std::string ipv6Path);

}  // namespace kiv::net
