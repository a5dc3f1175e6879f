#include "packs/assets_bridge_methods.h"

#include <filesystem>
#include <system_error>

#include "bridge/kiv_bridge.h"
#include "bridge/later_reply.h"
#include "common/json.h"
#include "common/main_queue.h"
#include "common/work_pool.h"
#include "packs/kiv_assets.h"
#include "packs/pack_install.h"
#include "platform/desktop.h"
#include "platform/panels.h"

namespace kiv {
namespace {

using Json = nlohmann::json;

void setUrl(const nlohmann::json& args) {
    if (auto pack = KivAssets::pack(json::getString(args, "pack")))
        KivAssets::setURL(json::getString(args, "url"), *pack);
}

void reveal() {
    std::string root = KivAssets::externalRoot();
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    platform::openWithDesktop(root);
}

// The chooser opens from the main queue, never inside the message handler, and only while the
// bridge lives; without a chooser (headless) the pick counts as cancelled. The pack is not
// checked here: an id outside the table fails in the install.
void pick(const BridgeRequest& r, std::string packId) {
    runOnMain([weak = r.bridge.weak(), reply = LaterReply(r), packId = std::move(packId)] {
        auto bridge = weak.lock();
        if (!bridge) return;
        auto panels = platform::panels();
        if (!panels) {
            reply({false, "已取消"});
            return;
        }
        platform::OpenPanelOptions options;
        options.fileTypes = {"zip"};
        options.message = "选择下载好的扩展包（zip）";
        panels->runOpenPanel(bridge->webView(), options, [reply, packId](std::vector<std::string> chosen) {
            if (chosen.empty()) {
                reply({false, "已取消"});
                return;
            }
            runBlocking(
                [reply, packId, zip = chosen.front()] {
                    InstallResult result = KivAssets::install(zip, packId, "", "");
                    reply(result.error ? Answer{false, result.error->description()}
                                       : Answer{true, Json{{"pack", packId}, {"dirs", result.dirs}}});
                },
                Priority::UserInitiated);
        });
    });
}

}  // namespace

void registerAssetsBridgeMethods(BridgeTable& table, KivAssetDownloader& downloader,
                                 const net::NetworkPresence& networkAvailable) {
    const RowClaims assets{.group = "assets"};
    // The listing measures the pack folders, which hold gigabytes.
    table.add(
        "assetsList",
        [](const BridgeRequest& r) { answerFromBlockingWork(r, [] { return Answer{true, KivAssets::list()}; }); },
        assets);
    // The address is kept in the settings file, written through with fsync.
    table.add(
        "assetsSetUrl", [](const BridgeRequest& r) { runBlocking([args = r.args] { setUrl(args); }); }, assets);
    table.add("assetsReveal", [](const BridgeRequest&) { reveal(); }, assets);
    table.add("assetsPick", [](const BridgeRequest& r) { pick(r, json::getString(r.args, "pack")); }, assets);
    // Deleting gigabytes of folders.
    table.add(
        "assetsRemove",
        [](const BridgeRequest& r) {
            answerFromBlockingWork(r, [packId = json::getString(r.args, "pack")] {
                auto removed = KivAssets::remove(packId);
                return Answer{true, Json{{"pack", packId}, {"removed", removed}}};
            });
        },
        assets);
    registerCloudBridgeMethods(table, networkAvailable);
    registerDownloadBridgeMethods(table, downloader, networkAvailable);
}

}  // namespace kiv
