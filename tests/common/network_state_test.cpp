#include <gtest/gtest.h>

#include "common/network_state.h"
#include "support/test_support.h"

namespace kiv {
namespace {

const std::string kIpv4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
const std::string kIpv6Loopback =
    "00000000000000000000000000000001 80 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "00000000 00000002 00000000 80200001       lo\n"
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "ffffffff 00000001 00000000 00200200       lo\n";

TEST(NetworkState, ADefaultRouteOutsideLoopbackMeansANetwork) {
    struct Case {
        const char* what;
        std::string ipv4, ipv6;
        bool network;
    } cases[] = {
        {"loopback only (an offline namespace)", kIpv4Header, kIpv6Loopback, false},
        {"an IPv4 default route", kIpv4Header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", kIpv6Loopback, true},
        {"a route that is down", kIpv4Header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", "", false},
        {"only a local network", kIpv4Header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", "", false},
        {"an IPv6 default route",
         kIpv4Header,
         kIpv6Loopback + "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                         "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n",
         true},
        {"no tables at all", "", "", false},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        net::setRouteTablesForTesting(dir.write("route", c.ipv4), dir.write("ipv6_route", c.ipv6));
        EXPECT_EQ(net::hasNetworkRoute(), c.network) << c.what;
    }
    net::setRouteTablesForTesting("", "");
}

}  // namespace
}  // namespace kiv
