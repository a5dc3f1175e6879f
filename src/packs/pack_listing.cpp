// The object the page's pack page shows.
#include "packs/kiv_assets.h"

namespace kiv::KivAssets {
namespace {

using nlohmann::json;

// Reads the file system, the settings and the record anew for each pack, so the object shows the
// state at the time of the call.
json packJson(const Pack& pack) {
    json item = {
        {"id", pack.id},
        {"name", pack.name},
        {"desc", pack.desc},
        {"size", pack.size},
        {"installed", isInstalled(pack)},
        {"builtin", isBuiltin(pack)},
        {"dirs", installedDirs(pack)},
        {"dirCount", pack.dirs.size()},
        {"url", url(pack)},
    };
    // Merges localVersion and installedAt into the item; both keys are there even for a pack with
    // no record.
    item.update(installedVersionFields(pack.id));
    int64_t used = externalSize(pack);
    // The key is left out at 0 bytes, as for a pack present only in the bundle, so readers must
    // expect it to be absent.
    if (used > 0) item["used"] = humanSize(used);
    return item;
}

}  // namespace

json installedVersionFields(const std::string& id) {
    // These defaults stand when the record is missing or a member has the wrong type, so the two
    // fields keep a fixed type.
    json fields = {{"localVersion", ""}, {"installedAt", 0}};
    if (auto record = installedRecord(id)) {
        auto version = record->find("version");
        if (version != record->end() && version->is_string()) fields["localVersion"] = *version;
        auto at = record->find("at");
        if (at != record->end() && at->is_number()) fields["installedAt"] = at->get<double>();
    }
    return fields;
}

json list() {
    json items = json::array();
    for (const Pack& pack : packs()) items.push_back(packJson(pack));
    // Only whether the code is empty goes into the result, next to the masked hint.
    std::string code = accessCode();
    return {
        {"packs", items},
        {"root", externalRoot()},
        {"configured", isConfigured()},
        {"server", manifestURL()},
        {"hasCode", !code.empty()},
        {"codeHint", codeHint()},
    };
}

}  // namespace kiv::KivAssets
