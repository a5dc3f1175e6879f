#include "storage/storage_bridge_methods.h"

#include "bridge/kiv_bridge.h"
#include "common/work_pool.h"
#include "storage/kiv_storage.h"

namespace kiv {
namespace {

// Ids that are not strings are skipped; a missing or mistyped "ids" is an empty list.
std::vector<std::string> requestedIds(const nlohmann::json& args) {
    std::vector<std::string> ids;
    auto found = args.find("ids");
    if (found == args.end() || !found->is_array()) return ids;
    for (const auto& id : *found)
        if (id.is_string()) ids.push_back(id.get<std::string>());
    return ids;
}

// The snapshot walks every folder the app keeps: on the blocking pool.
void stats(const BridgeRequest& r) {
    runBlocking(
        [bridge = r.bridge.weak(), id = r.id] {
            nlohmann::json result = KivStorage::snapshot();
            if (auto alive = bridge.lock()) alive->reply(id, true, result);
        },
        Priority::Utility);
}

}  // namespace

void registerStorageBridgeMethods(BridgeTable& table, KivStorage::ForgetAccountCookies forgetAccountCookies) {
    table.add("storageStats", stats);
    table.add("storageClear", [forget = std::move(forgetAccountCookies)](const BridgeRequest& r) {
        KivStorage::clear(requestedIds(r.args), std::nullopt, forget,
                          [bridge = r.bridge.weak(), id = r.id](const nlohmann::json& result) {
                              if (auto alive = bridge.lock()) alive->reply(id, true, result);
                          });
    });
}

}  // namespace kiv
