// "assetsCloud" and "assetsSetServer".
#include "bridge/kiv_bridge.h"
#include "common/json.h"
#include "common/work_pool.h"
#include "packs/assets_bridge_methods.h"
#include "packs/cloud_manifest.h"
#include "packs/kiv_assets.h"

namespace kiv {
namespace {

using Json = nlohmann::json;

// The request, the cache and the walk of the pack folders: on the blocking pool.
void cloud(std::weak_ptr<KivBridge> weak, std::optional<std::string> id) {
    runBlocking(
        [weak = std::move(weak), id = std::move(id)] {
            Json listing = KivAssets::cloudListing(KivAssets::fetchManifest());
            if (auto bridge = weak.lock()) bridge->reply(id, true, listing);
        },
        Priority::UserInitiated);
}

// An empty code keeps the stored one; a code of blanks deletes it (it trims to nothing).
Json setServer(const Json& args) {
    if (auto url = args.find("url"); url != args.end() && url->is_string()) KivAssets::setManifestURL(url->get<std::string>());
    if (auto code = args.find("code"); code != args.end() && code->is_string() && !code->get<std::string>().empty())
        KivAssets::setAccessCode(code->get<std::string>());
    KivAssets::clearManifestCache();
    return {
        {"configured", KivAssets::isConfigured()},
        {"server", KivAssets::manifestURL()},
        {"hasCode", !KivAssets::accessCode().empty()},
        {"codeHint", KivAssets::codeHint()},
    };
}

}  // namespace

void registerCloudBridgeMethods(BridgeTable& table) {
    table.add("assetsCloud", [](const BridgeRequest& r) { cloud(r.bridge.weak(), r.id); });
    table.add("assetsSetServer", [](const BridgeRequest& r) { r.bridge.reply(r.id, true, setServer(r.args)); });
}

}  // namespace kiv
