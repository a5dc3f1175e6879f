// "assetsInstall", "assetsCloudInstall" and "assetsCancel".
#include <charconv>

#include "bridge/kiv_bridge.h"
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
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : "0";
}

KivAssetDownloader::Progress pageProgress(std::weak_ptr<KivBridge> weak, std::string packId) {
    return [weak = std::move(weak), packId = std::move(packId)](double fraction, int64_t bytes, double bytesPerSecond) {
        if (auto bridge = weak.lock())
            bridge->notifyJS(progressScript(packId, fraction, bytes, bytesPerSecond));
    };
}

void install(const std::weak_ptr<KivBridge>& weak, const std::optional<std::string>& id, const Json& args) {
    const std::string packId = json::getString(args, "pack");
    std::string address = json::getString(args, "url");
    if (address.empty()) {
        if (const Pack* pack = KivAssets::pack(packId)) address = KivAssets::url(*pack);
    }
    KivAssetDownloader::shared().start(address, packId, "", "", 0, pageProgress(weak, packId),
                                       [weak, id, packId](DownloadOutcome outcome) {
                                           auto bridge = weak.lock();
                                           if (!bridge) return;
                                           if (outcome.error)
                                               bridge->reply(id, false, *outcome.error);
                                           else
                                               bridge->reply(id, true, Json{{"pack", packId}, {"dirs", outcome.dirs}});
                                       });
}

// A cached manifest will do when the server cannot be reached: its addresses are still good.
void cloudInstall(std::weak_ptr<KivBridge> weak, std::optional<std::string> id, std::string packId) {
    runBlocking(
        [weak = std::move(weak), id = std::move(id), packId = std::move(packId)] {
            CloudResult result = KivAssets::fetchManifest();
            auto reject = [&](const std::string& text) {
                if (auto bridge = weak.lock()) bridge->reply(id, false, text);
            };
            if (!result.snapshot) return reject(result.error.value_or("拿不到扩展包清单"));
            const auto& packs = result.snapshot->packs;
            auto cloud = std::find_if(packs.begin(), packs.end(), [&](const CloudPack& p) { return p.id == packId; });
            if (cloud == packs.end()) return reject("服务器上没有这个扩展包");
            KivAssetDownloader::shared().start(
                cloud->url, packId, cloud->version, cloud->sha256, cloud->size, pageProgress(weak, packId),
                [weak, id, packId, version = cloud->version](DownloadOutcome outcome) {
                    auto bridge = weak.lock();
                    if (!bridge) return;
                    if (outcome.error)
                        bridge->reply(id, false, *outcome.error);
                    else
                        bridge->reply(id, true, Json{{"pack", packId}, {"dirs", outcome.dirs}, {"version", version}});
                });
        },
        Priority::UserInitiated);
}

}  // namespace

std::string progressScript(const std::string& packId, double fraction, int64_t bytes, double bytesPerSecond) {
    return "window.__KIV_ASSETS && __KIV_ASSETS.onProgress && __KIV_ASSETS.onProgress(" + jsString(packId) + ", " +
           numberText(fraction) + ", " + std::to_string(bytes) + ", " + numberText(bytesPerSecond) + ");";
}

void registerDownloadBridgeMethods(BridgeTable& table) {
    table.add("assetsInstall", [](const BridgeRequest& r) { install(r.bridge.weak(), r.id, r.args); });
    table.add("assetsCloudInstall",
              [](const BridgeRequest& r) { cloudInstall(r.bridge.weak(), r.id, json::getString(r.args, "pack")); });
    table.add("assetsCancel", [](const BridgeRequest&) { KivAssetDownloader::shared().cancel(); });
}

}  // namespace kiv
