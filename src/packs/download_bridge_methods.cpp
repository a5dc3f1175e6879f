// "assetsInstall", "assetsCloudInstall" and "assetsCancel".
#include <charconv>

#include "bridge/kiv_bridge.h"
#include "bridge/later_reply.h"
#include "common/json.h"
#include "common/work_pool.h"
#include "packs/assets_bridge_methods.h"
#include "packs/cloud_manifest.h"
#include "packs/kiv_asset_downloader.h"
#include "packs/kiv_assets.h"

namespace kiv {
namespace {

using Json = nlohmann::json;

// The shortest text that reads back as the same number, whatever the locale.
std::string numberText(double value) {
    char buffer[32];
    // 32 characters are enough: the shortest form of a double takes at most 24, as in
    // "-2.2250738585072014e-308".
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : "0";
}

// Holds the bridge weakly, so a long download does not keep it alive just to report progress.
KivAssetDownloader::Progress pageProgress(std::weak_ptr<KivBridge> weak, std::string packId) {
    return [weak = std::move(weak), packId = std::move(packId)](double fraction, int64_t bytes, double bytesPerSecond) {
        KivBridge::notifyJS(weak, progressScript(packId, fraction, bytes, bytesPerSecond));
    };
}

// The pack's saved address is read from the settings: off the main thread with the rest.
void install(const BridgeRequest& r, KivAssetDownloader& downloader) {
    // The request is only borrowed, so everything the task needs is copied or built here, before
    // the handler returns. The downloader goes in as a plain pointer and must outlive the queued
    // work.
    runBlocking(
        [weak = r.bridge.weak(), reply = LaterReply(r), args = r.args, downloader = &downloader] {
            const std::string packId = json::getString(args, "pack");
            std::string address = json::getString(args, "url");
            // An address sent by the page wins over the saved one. If neither exists the text
            // stays empty, and start() turns it down as an invalid address.
            if (address.empty()) {
                if (const Pack* pack = KivAssets::pack(packId)) address = KivAssets::url(*pack);
            }
            // The empty version and checksum and the size 0 mean that nothing is known about this
            // archive beforehand, so the size and checksum comparisons are skipped.
            downloader->start(address, packId, "", "", 0, pageProgress(weak, packId),
                              [reply, packId](const DownloadOutcome& outcome) {
                                  reply(outcome.error ? Answer{false, *outcome.error}
                                                      : Answer{true, Json{{"pack", packId}, {"dirs", outcome.dirs}}});
                              });
        },
        Priority::UserInitiated);
}

// A cached manifest will do when the server cannot be reached: its addresses are still good.
void cloudInstall(const BridgeRequest& r, KivAssetDownloader& downloader, const net::NetworkPresence& networkAvailable) {
    runBlocking(
        [weak = r.bridge.weak(), reply = LaterReply(r), packId = json::getString(r.args, "pack"), downloader = &downloader,
         networkAvailable] {
            CloudResult result = KivAssets::fetchManifest(networkAvailable);
            // The error is answered only when there is no snapshot at all; with a cached one the
            // install goes on.
            if (!result.snapshot) return reply({false, result.error.value_or("拿不到扩展包清单")});
            const auto& packs = result.snapshot->packs;
            auto cloud = std::find_if(packs.begin(), packs.end(), [&](const CloudPack& p) { return p.id == packId; });
            if (cloud == packs.end()) return reply({false, "服务器上没有这个扩展包"});
            // cloud points into result, which dies when this task returns while the download still
            // runs. start() keeps its own copies of the fields, and the reply closure copies the
            // version for the same reason.
            downloader->start(
                cloud->url, packId, cloud->version, cloud->sha256, cloud->size, pageProgress(weak, packId),
                [reply, packId, version = cloud->version](const DownloadOutcome& outcome) {
                    reply(outcome.error ? Answer{false, *outcome.error}
                                        : Answer{true, Json{{"pack", packId}, {"dirs", outcome.dirs}, {"version", version}}});
                });
        },
        Priority::UserInitiated);
}

}  // namespace

// The && chain makes the script do nothing while the page has not defined its handler. The numbers
// must not follow the locale: 0.5 written as "0,5" would reach onProgress as two arguments.
std::string progressScript(const std::string& packId, double fraction, int64_t bytes, double bytesPerSecond) {
    return "window.__KIV_ASSETS && __KIV_ASSETS.onProgress && __KIV_ASSETS.onProgress(" + jsString(packId) + ", " +
           numberText(fraction) + ", " + std::to_string(bytes) + ", " + numberText(bytesPerSecond) + ");";
}

// The handlers keep a reference to the downloader, so it must outlive the table's use of them;
// networkAvailable is copied into its handler.
void registerDownloadBridgeMethods(BridgeTable& table, KivAssetDownloader& downloader,
                                   const net::NetworkPresence& networkAvailable) {
    const RowClaims assets{.group = "assets"};
    table.add("assetsInstall", [&downloader](const BridgeRequest& r) { install(r, downloader); }, assets);
    table.add(
        "assetsCloudInstall",
        [&downloader, networkAvailable](const BridgeRequest& r) { cloudInstall(r, downloader, networkAvailable); }, assets);
    // This only asks for the stop. The install request that is still waiting gets its own answer
    // through the downloader's done callback.
    table.add("assetsCancel", [&downloader](const BridgeRequest&) { downloader.cancel(); }, assets);
}

}  // namespace kiv
