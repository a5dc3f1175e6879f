#include "packs/assets_bridge_methods.h"

#include <filesystem>
#include <system_error>

#include "bridge/kiv_bridge.h"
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

// The listing measures the pack folders, which hold gigabytes: on the blocking pool.
void list(std::weak_ptr<KivBridge> weak, std::optional<std::string> id) {
    runBlocking(
        [weak = std::move(weak), id = std::move(id)] {
            Json listing = KivAssets::list();
            if (auto bridge = weak.lock()) bridge->reply(id, true, listing);
        },
        Priority::UserInitiated);
}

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

void installPicked(std::weak_ptr<KivBridge> weak, std::optional<std::string> id, std::string packId, std::string zip) {
    runBlocking(
        [weak = std::move(weak), id = std::move(id), packId = std::move(packId), zip = std::move(zip)] {
            InstallResult result = KivAssets::install(zip, packId, "", "");
            auto bridge = weak.lock();
            if (!bridge) return;
            if (result.error)
                bridge->reply(id, false, result.error->description());
            else
                bridge->reply(id, true, Json{{"pack", packId}, {"dirs", result.dirs}});
        },
        Priority::UserInitiated);
}

// The chooser opens from the main queue, never inside the message handler, and only while the
// bridge lives; without a chooser (headless) the pick counts as cancelled. The pack is not
// checked here: an id outside the table fails in the install.
void pick(std::weak_ptr<KivBridge> weak, std::optional<std::string> id, std::string packId) {
    runOnMain([weak = std::move(weak), id = std::move(id), packId = std::move(packId)] {
        auto bridge = weak.lock();
        if (!bridge) return;
        auto panels = platform::panels();
        if (!panels) {
            bridge->reply(id, false, "已取消");
            return;
        }
        platform::OpenPanelOptions options;
        options.fileTypes = {"zip"};
        options.message = "选择下载好的扩展包（zip）";
        panels->runOpenPanel(bridge->webView(), options, [weak, id, packId](std::vector<std::string> chosen) {
            auto bridge = weak.lock();
            if (!bridge) return;
            if (chosen.empty()) {
                bridge->reply(id, false, "已取消");
                return;
            }
            installPicked(weak, id, packId, chosen.front());
        });
    });
}

// Deleting gigabytes of folders: on the blocking pool.
void remove(std::weak_ptr<KivBridge> weak, std::optional<std::string> id, std::string packId) {
    runBlocking(
        [weak = std::move(weak), id = std::move(id), packId = std::move(packId)] {
            auto removed = KivAssets::remove(packId);
            if (auto bridge = weak.lock()) bridge->reply(id, true, Json{{"pack", packId}, {"removed", removed}});
        },
        Priority::UserInitiated);
}

}  // namespace

void registerAssetsBridgeMethods(BridgeTable& table) {
    table.add("assetsList", [](const BridgeRequest& r) { list(r.bridge.weak(), r.id); });
    table.add("assetsSetUrl", [](const BridgeRequest& r) { setUrl(r.args); });
    table.add("assetsReveal", [](const BridgeRequest&) { reveal(); });
    table.add("assetsPick", [](const BridgeRequest& r) { pick(r.bridge.weak(), r.id, json::getString(r.args, "pack")); });
    table.add("assetsRemove",
              [](const BridgeRequest& r) { remove(r.bridge.weak(), r.id, json::getString(r.args, "pack")); });
    registerCloudBridgeMethods(table);
    registerDownloadBridgeMethods(table);
}

}  // namespace kiv
