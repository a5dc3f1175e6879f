#include "common/settings.h"

#include "common/files.h"
#include "common/log.h"
#include "common/paths.h"

namespace kiv {

Settings::Settings(std::string file) : file_(std::move(file)), values_(nlohmann::json::object()) {
    // A missing, unreadable or malformed file starts empty; non-string entries are dropped.
    auto text = files::read(file_);
    if (!text) return;
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (!parsed.is_object()) return;
    for (auto& [key, value] : parsed.items())
        if (value.is_string()) values_[key] = value;
}

Settings& Settings::shared() {
    static Settings settings(paths::settingsFile());
    return settings;
}

std::optional<std::string> Settings::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->get<std::string>();
}

void Settings::set(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
    save();
}

void Settings::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) > 0) save();
}

void Settings::save() const {
    // The value stays in memory for this run either way; the log says it will not outlive it.
    std::error_code error;
    if (!files::writeAtomic(file_, values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), &error))
        logLine("[KivApp] settings not saved to " + file_ + ": " + error.message());
}

}  // namespace kiv
