// ".manifest-cache.json": the last manifest the server sent, for when it cannot be reached.
#include <glib.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "common/files.h"
#include "common/paths.h"
#include "packs/cloud_manifest.h"
#include "packs/kiv_assets.h"

namespace kiv::KivAssets {
namespace {

using nlohmann::json;

// Lives directly under externalRoot, so it follows that folder and is never looked for in the
// bundle.
std::string cachePath() { return paths::join(externalRoot(), ".manifest-cache.json"); }

}  // namespace

// Every defect tested here, from an unreadable file to a payload that parseManifest rejects, ends
// in nullopt, so the caller sees only a usable snapshot or none.
std::optional<CloudSnapshot> readManifestCache() {
    auto text = files::read(cachePath());
    if (!text) return std::nullopt;
    // The false turns parse exceptions off: broken text becomes a discarded value, which the
    // is_object test rejects.
    json cache = json::parse(*text, nullptr, false);
    if (!cache.is_object()) return std::nullopt;
    auto payload = cache.find("payload");
    if (payload == cache.end() || !payload->is_string()) return std::nullopt;
    // Parsed against the address configured now, so relative download addresses follow it.
    auto snapshot = parseManifest(payload->get<std::string>(), manifestURL());
    if (!snapshot) return std::nullopt;
    snapshot->cached = true;
    auto fetchedAt = cache.find("fetchedAt");
    // A missing or non-numeric time reads as 0 and does not cost the manifest.
    snapshot->fetchedAt = fetchedAt != cache.end() && fetchedAt->is_number() ? fetchedAt->get<double>() : 0;
    return snapshot;
}

void writeManifestCache(const std::string& data) {
    std::error_code ignored;
    std::filesystem::create_directories(externalRoot(), ignored);
    // dump() throws on a string that is not valid UTF-8, so such a body is replaced by an empty
    // payload before it is serialized.
    const bool utf8 = g_utf8_validate_len(data.data(), static_cast<gssize>(data.size()), nullptr);
    json cache = {
        {"fetchedAt", std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()},
        {"payload", utf8 ? data : std::string()},
    };
    files::writeAtomic(cachePath(), cache.dump());
}

void clearManifestCache() {
    std::error_code ignored;
    std::filesystem::remove(cachePath(), ignored);
}

}  // namespace kiv::KivAssets
