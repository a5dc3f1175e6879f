// The install record ".installed.json" in externalRoot: pack id -> what a cloud install put there.
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/files.h"
#include "common/log.h"
#include "common/paths.h"
#include "packs/kiv_assets.h"

namespace kiv::KivAssets {
namespace {

using nlohmann::json;

std::string recordPath() { return paths::join(externalRoot(), ".installed.json"); }

// Installs, removals and the reconcile after clearing storage run on different threads and
// each rewrites the whole file; one lock keeps their read-change-write steps from interleaving.
std::mutex& recordMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

json readInstalled() {
    auto text = files::read(recordPath());
    if (!text) return json::object();
    json parsed = json::parse(*text, nullptr, false);
    return parsed.is_object() ? parsed : json::object();
}

bool writeRecordFile(const std::string& path, const std::string& content) {
    std::error_code error;
    if (files::writeAtomic(path, content, &error)) return true;
    errno = error.value();
    return false;
}

bool saveInstalled(const json& record, const RecordWriter& write) {
    std::error_code ec;
    std::filesystem::create_directories(externalRoot(), ec);
    // A crash mid-write must not leave a torn record behind, so it is replaced atomically.
    if (write(recordPath(), record.dump(-1, ' ', false, json::error_handler_t::replace))) return true;
    const int error = errno;
    logLine("[KivApp] install record not saved to " + recordPath() + ": " + std::generic_category().message(error));
    return false;
}

bool updateInstalled(const std::function<void(json& record)>& change, const RecordWriter& write) {
    std::lock_guard lock(recordMutex());
    json record = readInstalled();
    json before = record;
    change(record);
    return record == before || saveInstalled(record, write);
}

std::optional<json> installedRecord(const std::string& id) {
    json record = readInstalled();
    auto it = record.find(id);
    if (it == record.end() || !it->is_object()) return std::nullopt;
    return *it;
}

void reconcileInstalled() {
    updateInstalled([](json& record) {
        for (const Pack& pack : packs())
            if (record.contains(pack.id) && !isInstalled(pack)) record.erase(pack.id);
    });
}

}  // namespace kiv::KivAssets
