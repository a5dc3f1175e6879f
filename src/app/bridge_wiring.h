#pragma once
// Which subsystems answer the kernel's bridge messages and what its page script carries.
#include <cstdint>
#include <memory>
#include <optional>

#include "bridge/kiv_bridge.h"
#include "common/network_state.h"
#include "packs/kiv_asset_downloader.h"
#include "server/kiv_http_server.h"

namespace kiv {

// What the composition root hands the rows. The server and the downloader outlive the wiring.
struct ShellServices {
    const KivHttpServer& server;
    KivAssetDownloader& downloader;
    net::NetworkPresence networkAvailable;
};

// Every subsystem's rows, handed what they use. One for all the bridges of the process, made by
// the composition root; it outlives the bridges.
std::unique_ptr<BridgeWiring> makeShellBridgeWiring(const ShellServices& services);

// Reads the page script's values now from the pack folders, the model catalogue and the build's
// version; kernelPort is the local server's while it listens.
PageScriptValues gatherPageScriptValues(std::optional<uint16_t> kernelPort);

}  // namespace kiv
