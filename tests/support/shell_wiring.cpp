#include "support/shell_wiring.h"

namespace kiv::test {

const BridgeWiring& shellWiring() {
    // Never destroyed: bridges of any test may still use it while the process exits.
    static const BridgeWiring* wiring = [] {
        const net::NetworkPresence networkAvailable = net::systemNetworkPresence();
        auto* downloader = new KivAssetDownloader(networkAvailable);
        return makeShellBridgeWiring({KivHttpServer::shared(), *downloader, networkAvailable}).release();
    }();
    return *wiring;
}

}  // namespace kiv::test
