#include "storage/storage_bridge_methods.h"

#include "bridge/later_reply.h"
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

}  // namespace

void registerStorageBridgeMethods(BridgeTable& table, std::function<uint16_t()> serverPort,
                                  KivStorage::ForgetAccountCookies forgetAccountCookies) {
    // The snapshot walks every folder the app keeps.
    table.add(
        "storageStats",
        [serverPort](const BridgeRequest& r) {
            answerFromBlockingWork(r, [port = serverPort()] { return Answer{true, KivStorage::snapshot(port)}; },
                                   Priority::Utility);
        },
        {.group = "storage"});
    table.add(
        "storageClear",
        [serverPort, forget = std::move(forgetAccountCookies)](const BridgeRequest& r) {
            KivStorage::clear(requestedIds(r.args), serverPort(), forget,
                              [reply = LaterReply(r)](const nlohmann::json& result) { reply({true, result}); });
        },
        {.group = "storage"});
}

}  // namespace kiv
