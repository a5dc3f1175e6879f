#include "packs/assets_bridge_methods.h"

#include <filesystem>
#include <system_error>

#include "bridge/kiv_bridge.h"
#include "common/json.h"
#include "packs/kiv_assets.h"
#include "platform/desktop.h"

namespace kiv {
namespace {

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

}  // namespace

void registerAssetsBridgeMethods(BridgeTable& table) {
    table.add("assetsList", [](const BridgeRequest& r) { r.bridge.reply(r.id, true, KivAssets::list()); });
    table.add("assetsSetUrl", [](const BridgeRequest& r) { setUrl(r.args); });
    table.add("assetsReveal", [](const BridgeRequest&) { reveal(); });
}

}  // namespace kiv
