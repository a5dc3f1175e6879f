#pragma once
#include <cstdint>
#include <string>

#include "bridge/bridge_table.h"
#include "common/network_state.h"
#include "packs/kiv_asset_downloader.h"

namespace kiv {

// Every "assets…" row of the bridge. The downloader outlives the table; networkAvailable tells a
// failed lookup of the pack server from no network.
void registerAssetsBridgeMethods(BridgeTable& table, KivAssetDownloader& downloader,
                                 const net::NetworkPresence& networkAvailable);

// The rows of the cloud manifest and of the downloader, which registerAssetsBridgeMethods adds.
void registerCloudBridgeMethods(BridgeTable& table, const net::NetworkPresence& networkAvailable);
void registerDownloadBridgeMethods(BridgeTable& table, KivAssetDownloader& downloader,
                                   const net::NetworkPresence& networkAvailable);

// The page event of a download's progress.
std::string progressScript(const std::string& packId, double fraction, int64_t bytes, double bytesPerSecond);

}  // namespace kiv
