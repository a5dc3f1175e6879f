// The cloud listing the page's pack page shows: the manifest's packs merged with local state.
#include <algorithm>

#include "packs/cloud_manifest.h"
#include "packs/kiv_assets.h"

namespace kiv::KivAssets {
namespace {

using nlohmann::json;

// The files on disk decide first, the versions second. An installed pack with local "1.9" and
// cloud "1.10" is "outdated"; with no recorded local version it stays "installed", since there is
// nothing to compare.
std::string statusOf(const Pack& pack, const std::string& cloudVersion, const std::string& localVersion) {
    if (isInstalled(pack)) return !localVersion.empty() && newer(cloudVersion, localVersion) ? "outdated" : "installed";
    // Reached only when some marker is missing from both roots, so "builtin" here means that the
    // app's resources hold part of the pack's markers but not the whole set.
    return isBuiltin(pack) ? "builtin" : "absent";
}

json cloudRow(const CloudPack& cloud, const Pack& local) {
    json row = installedVersionFields(local.id);
    // The new members are built before update() changes the row, so row["localVersion"] still
    // reads what installedVersionFields put there.
    row.update({
        {"id", cloud.id},
        {"name", cloud.name},
        {"desc", cloud.desc},
        {"version", cloud.version},
        {"size", cloud.size},
        {"sizeText", humanSize(cloud.size)},
        {"notes", cloud.notes},
        {"minApp", cloud.minApp},
        {"status", statusOf(local, cloud.version, row["localVersion"].get<std::string>())},
        {"builtin", isBuiltin(local)},
        {"dirs", installedDirs(local)},
        {"dirCount", local.dirs.size()},
    });
    // With nothing in externalRoot the "used" key is left out, while localOnlyRow sends it as an
    // empty text.
    if (int64_t used = externalSize(local); used > 0) row["used"] = humanSize(used);
    if (!cloud.sha256.empty()) row["sha256"] = cloud.sha256.substr(0, 12);
    return row;
}

// An installed pack the server does not list.
json localOnlyRow(const Pack& local) {
    return {
        {"id", local.id},
        {"name", local.name},
        {"desc", local.desc},
        {"version", ""},
        {"size", 0},
        {"sizeText", ""},
        {"status", "installed"},
        {"localVersion", installedVersionFields(local.id)["localVersion"]},
        {"builtin", isBuiltin(local)},
        {"dirs", installedDirs(local)},
        {"dirCount", local.dirs.size()},
        {"used", humanSize(externalSize(local))},
    };
}

}  // namespace

json cloudRows(const std::optional<CloudSnapshot>& snapshot) {
    json rows = json::array();
    // Both choices below are const vectors, so cloudPacks refers to one of them without a copy;
    // this empty one has to outlive the loops.
    const std::vector<CloudPack> none;
    const auto& cloudPacks = snapshot ? snapshot->packs : none;
    // Manifest packs whose id is not in the local table are dropped: there are no folders or
    // markers to check them by.
    for (const CloudPack& cloud : cloudPacks)
        if (const Pack* local = pack(cloud.id)) rows.push_back(cloudRow(cloud, *local));
    for (const Pack& local : packs()) {
        bool listed = std::any_of(cloudPacks.begin(), cloudPacks.end(), [&](const CloudPack& c) { return c.id == local.id; });
        if (!listed && isInstalled(local)) rows.push_back(localOnlyRow(local));
    }
    return rows;
}

json cloudListing(const CloudResult& result) {
    // The code itself is not put in the listing, only whether one is set and what codeHint()
    // returns.
    const std::string code = accessCode();
    json listing = {
        {"configured", isConfigured()},
        {"server", manifestURL()},
        {"root", externalRoot()},
        {"rows", cloudRows(result.snapshot)},
        {"offline", result.offline},
        {"updated", result.snapshot ? result.snapshot->updated : ""},
        {"fetchedAt", result.snapshot ? json(result.snapshot->fetchedAt) : json(0)},
        {"minApp", result.snapshot ? result.snapshot->minApp : ""},
        {"appVersion", LANJUAN_VERSION},
        {"hasCode", !code.empty()},
        {"codeHint", codeHint()},
    };
    if (result.error) listing["error"] = *result.error;
    return listing;
}

}  // namespace kiv::KivAssets
