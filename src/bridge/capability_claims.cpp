#include "bridge/capability_claims.h"

namespace kiv {
namespace {

// The keys the page reads in __KIV_CAPS; each is true when a row of the table offers it.
constexpr const char* kGroups[] = {"file", "window", "tts", "browser", "storage", "llm", "assets"};
constexpr const char* kOps[] = {"window.mini", "tts.check", "tts.builtin", "tts.defaultBuiltin", "tts.meloMigration"};

}  // namespace

nlohmann::json capabilityClaims(const BridgeTable& methods) {
    nlohmann::json groups = nlohmann::json::object();
    for (const char* group : kGroups) groups[group] = methods.offersGroup(group);
    // "net" is the fetch proxy, served over HTTP, not a bridge method: always there.
    groups["net"] = true;
    nlohmann::json ops = nlohmann::json::object();
    for (const char* op : kOps) ops[op] = methods.offersOp(op);
    return {{"groups", groups}, {"ops", ops}};
}

}  // namespace kiv
