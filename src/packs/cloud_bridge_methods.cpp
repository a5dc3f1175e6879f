// "assetsCloud" and "assetsSetServer".
#include "bridge/later_reply.h"
#include "common/json.h"
#include "packs/assets_bridge_methods.h"
#include "packs/cloud_manifest.h"
#include "packs/kiv_assets.h"

namespace kiv {
namespace {

using Json = nlohmann::json;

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

void registerCloudBridgeMethods(BridgeTable& table, const net::NetworkPresence& networkAvailable) {
    // The request, the cache and the walk of the pack folders.
    table.add(
        "assetsCloud",
        [networkAvailable](const BridgeRequest& r) {
            answerFromBlockingWork(r, [networkAvailable] {
                return Answer{true, KivAssets::cloudListing(KivAssets::fetchManifest(networkAvailable))};
            });
        },
        {.group = "assets"});
    // The address and the code are kept in files written through with fsync.
    table.add(
        "assetsSetServer",
        [](const BridgeRequest& r) { answerFromBlockingWork(r, [args = r.args] { return Answer{true, setServer(args)}; }); },
        {.group = "assets"});
}

}  // namespace kiv
