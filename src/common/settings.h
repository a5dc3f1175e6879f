#pragma once
// The per-user settings store: one JSON object of string values, kept in memory and written
// through atomically on every change. Thread-safe.
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kiv {

class Settings {
public:
    explicit Settings(std::string file);
    static Settings& shared();  // backed by paths::settingsFile()

    std::optional<std::string> get(const std::string& key) const;
    void set(const std::string& key, const std::string& value);
    void remove(const std::string& key);

private:
    void save() const;  // with mutex_ held

    std::string file_;
    mutable std::mutex mutex_;
    nlohmann::json values_;
};

}  // namespace kiv
