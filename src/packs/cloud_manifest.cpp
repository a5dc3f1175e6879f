// Reading the manifest document and comparing versions.
#include "packs/cloud_manifest.h"

#include <glib.h>

#include <charconv>
#include <chrono>

#include "common/json.h"
#include "common/url.h"

namespace kiv::KivAssets {
namespace {

using nlohmann::json;

// Changes ASCII letters only, whatever the locale, so a digest written in capitals compares equal
// to a lowercase one.
std::string lowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(g_ascii_tolower(c));
    return text;
}

// Empty pieces are dropped and a piece that is not wholly a number counts as 0: "1..2" gives 1, 2
// and "1.4b.3" gives 1, 0, 3.
std::vector<long long> versionPieces(const std::string& version) {
    std::vector<long long> pieces;
    size_t start = 0;
    while (start <= version.size()) {
        size_t end = version.find('.', start);
        if (end == std::string::npos) end = version.size();
        if (end > start) {
            long long value = 0;
            const char* first = version.data() + start;
            const char* last = version.data() + end;
            auto [ptr, error] = std::from_chars(first, last, value);
            pieces.push_back(error == std::errc() && ptr == last ? value : 0);
        }
        start = end + 1;
    }
    return pieces;
}

CloudPack packFrom(const json& entry, const std::string& id, const std::string& base) {
    CloudPack pack;
    pack.id = id;
    // A pack without a name shows its id.
    pack.name = kiv::json::getString(entry, "name", id);
    pack.desc = kiv::json::getString(entry, "desc");
    pack.version = kiv::json::getString(entry, "version");
    pack.size = kiv::json::getInt(entry, "size", 0);
    pack.sha256 = lowerAscii(kiv::json::getString(entry, "sha256"));
    pack.url = absolute(kiv::json::getString(entry, "url"), base);
    pack.minApp = kiv::json::getString(entry, "minApp");
    pack.notes = kiv::json::getString(entry, "notes");
    return pack;
}

}  // namespace

// All or nothing for the structure: one entry that is not an object rejects the document, while an
// object without an id is merely skipped. `base` is the address that relative pack addresses are
// resolved against.
std::optional<CloudSnapshot> parseManifest(const std::string& data, const std::string& base) {
    // With exceptions off, malformed text gives a discarded value, which the is_object test
    // refuses along with arrays and plain values.
    json document = json::parse(data, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    auto packs = document.find("packs");
    if (packs == document.end() || !packs->is_array()) return std::nullopt;
    CloudSnapshot snapshot;
    for (const json& entry : *packs) {
        if (!entry.is_object()) return std::nullopt;
        std::string id = kiv::json::getString(entry, "id");
        if (id.empty()) continue;
        snapshot.packs.push_back(packFrom(entry, id, base));
    }
    // Keeps the highest requirement of all packs: "1.9", "1.10" and an empty one give "1.10".
    for (const CloudPack& pack : snapshot.packs)
        if (!pack.minApp.empty() && (snapshot.minApp.empty() || newer(pack.minApp, snapshot.minApp)))
            snapshot.minApp = pack.minApp;
    snapshot.updated = kiv::json::getString(document, "updated");
    // Wall-clock seconds since the epoch, with a fraction.
    snapshot.fetchedAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return snapshot;
}

std::string absolute(const std::string& url, const std::string& base) {
    // A web address is kept byte for byte; a reference the grammar refuses is no address to fetch.
    if (url.starts_with("http://") || url.starts_with("https://") || !parseUrlStrict(url.empty() ? "." : url)) return url;
    auto parts = parseUrlStrict(base);
    if (!parts || parts->scheme.empty() || parts->host.empty() || !parts->authority) return url;
    // The base's user information is not handed on to the packs' addresses.
    parts->authority = parts->host + (parts->port ? ":" + *parts->port : "");
    // An empty address names the manifest's folder.
    return resolveUrl(parts->text(), url.empty() ? "." : url).value_or(url);
}

// Compares piece by piece as numbers, so "1.10" is newer than "1.9". Missing pieces count as 0,
// which makes "1.2" and "1.2.0" equal. An empty version on either side gives false, so a false
// result does not mean that `b` is newer or the same.
bool newer(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    auto left = versionPieces(a), right = versionPieces(b);
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        long long x = i < left.size() ? left[i] : 0, y = i < right.size() ? right[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

}  // namespace kiv::KivAssets
