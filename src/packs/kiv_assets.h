#pragma once
// The extension-pack catalogue: the constant pack table, the two roots pack folders live in,
// the install rules, the install record and the per-pack download addresses. Stateless: every
// answer is read from the file system and the settings store when asked.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv {

struct Pack {
    std::string id;
    std::string name;
    std::string desc;
    std::vector<std::string> dirs;     // top-level folders the pack owns under a root
    std::vector<std::string> markers;  // "folder/file" paths whose presence proves the pack usable
    std::string size;                  // display text of the download size
    std::string urlKey;                // settings key of the user's download address
};

namespace KivAssets {

const std::vector<Pack>& packs();
// The table row with exactly this id (case-sensitive), nullptr when there is none.
const Pack* pack(const std::string& id);

// <app data>/assets: everything the packs write goes there. Reading never creates it.
std::string externalRoot();
// The resources folder shipped with the application; read-only.
std::string bundleRoot();

// A folder under externalRoot wins over the bundle's folder of the same name.
std::optional<std::string> dir(const std::string& name);
// dir(name) when rel exists inside it; the bundle is not consulted when an external folder of
// that name exists but lacks rel.
std::optional<std::string> dir(const std::string& name, const std::string& requiring);

bool isBuiltin(const Pack& pack);
bool isInstalled(const Pack& pack);
std::vector<std::string> installedDirs(const Pack& pack);
// Bytes under the pack's external folders, every entry's own size (links not followed).
int64_t externalSize(const Pack& pack);
std::string humanSize(int64_t bytes);

// ".installed.json": missing, unreadable or non-object content reads as an empty object.
nlohmann::json readInstalled();
// Writes a small file atomically; false when it could not (errno says why).
using RecordWriter = std::function<bool(const std::string& path, const std::string& content)>;
bool writeRecordFile(const std::string& path, const std::string& content);
// Creates externalRoot and replaces the record atomically; false, and a log line, when the
// write failed.
bool saveInstalled(const nlohmann::json& record, const RecordWriter& write = writeRecordFile);
// Read, change and save the record as one step among the writers of this process; false when
// a change could not be saved.
bool updateInstalled(const std::function<void(nlohmann::json& record)>& change,
                     const RecordWriter& write = writeRecordFile);
std::optional<nlohmann::json> installedRecord(const std::string& id);
// "localVersion" and "installedAt" of the pack's record member, as both listings show them.
nlohmann::json installedVersionFields(const std::string& id);
// Drops record members of table packs that are no longer installed.
void reconcileInstalled();

std::string url(const Pack& pack);
void setURL(const std::string& url, const Pack& pack);
std::string manifestURL();
bool isConfigured();
std::string accessCode();
std::string codeHint();

// The page's pack listing; never contains the access code itself.
nlohmann::json list();

}  // namespace KivAssets
}  // namespace kiv
