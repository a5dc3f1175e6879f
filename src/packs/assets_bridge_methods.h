#pragma once
#include <cstdint>
#include <string>

#include "bridge/bridge_table.h"

namespace kiv {

// Every "assets…" row of the bridge.
void registerAssetsBridgeMethods(BridgeTable& table);

// The rows of the cloud manifest and of the downloader, which registerAssetsBridgeMethods adds.
void registerCloudBridgeMethods(BridgeTable& table);
void registerDownloadBridgeMethods(BridgeTable& table);

// The page event of a download's progress.
std::string progressScript(const std::string& packId, double fraction, int64_t bytes, double bytesPerSecond);

}  // namespace kiv
