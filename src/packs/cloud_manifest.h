#pragma once
// The pack server's manifest: what it offers, the last good copy kept for offline use, the
// version rule, and the rows the page's cloud listing shows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/curl_error_text.h"

namespace kiv {

struct CloudPack {
    std::string id, name, desc, version;
    int64_t size = 0;
    std::string sha256;  // lower case
    std::string url;     // absolute
    std::string minApp, notes;
};

struct CloudSnapshot {
    std::vector<CloudPack> packs;
    std::string updated;
    double fetchedAt = 0;  // seconds since 1970
    bool cached = false;   // read from the cache file
    std::string minApp;    // the highest minApp of the packs, "" when none has one
};

struct CloudResult {
    std::optional<CloudSnapshot> snapshot;
    std::optional<std::string> error;
    bool offline = false;  // the live fetch failed and snapshot is the cached copy
};

namespace KivAssets {

void setManifestURL(const std::string& text);
// Trimmed; stored in ".credential", readable by its owner only, or deleted when empty.
void setAccessCode(const std::string& text);

// None when the document is not an object with a "packs" array.
std::optional<CloudSnapshot> parseManifest(const std::string& data, const std::string& base);
// A download address of the manifest made absolute against the manifest's own address.
std::string absolute(const std::string& url, const std::string& base);
// Dotted versions compared piece by piece as numbers: "1.10" is newer than "1.9".
bool newer(const std::string& a, const std::string& b);

// The last good manifest, parsed against the address configured now.
std::optional<CloudSnapshot> readManifestCache();
void writeManifestCache(const std::string& data);
void clearManifestCache();

// The page's text for a failed manifest request.
std::string describe(CURLcode code, long osErrno, const net::NetworkPresence& networkAvailable);

// Asks the server every time; the cache is only the fallback. Blocks: call it off the main thread.
CloudResult fetchManifest(const net::NetworkPresence& networkAvailable);

// The manifest's packs merged with what is installed here.
nlohmann::json cloudRows(const std::optional<CloudSnapshot>& snapshot);
// The reply of "assetsCloud".
nlohmann::json cloudListing(const CloudResult& result);

}  // namespace KivAssets
}  // namespace kiv
