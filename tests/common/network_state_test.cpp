/*
 * Asks the system source for the network state inside a fresh network namespace, by running this
 * test program again under unshare and reading the answer from its exit code.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "common/network_state.h"

namespace kiv {
namespace {

// Neither value is 0 or 1, gtest's own exit codes, so a second run that never reached the probe
// cannot pass for an answer.
constexpr int kOffline = 40;
constexpr int kOnline = 41;

// A new network namespace has a loopback and no route out: offline there, whatever this machine has.
TEST(NetworkState, TheSystemSourceIsOfflineInANamespaceWithoutRoutes) {
    if (std::getenv("KIV_PRESENCE_PROBE")) std::_Exit(net::systemNetworkPresence()() ? kOnline : kOffline);
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user and network namespaces here";
    char self[PATH_MAX];
    // readlink adds no terminator, so the returned length marks the end of the path.
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    const std::string command = "KIV_PRESENCE_PROBE=1 unshare -rn '" + std::string(self, length) +
                                "' --gtest_filter=NetworkState.TheSystemSourceIsOfflineInANamespaceWithoutRoutes >/dev/null 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kOffline);
}

}  // namespace
}  // namespace kiv
