#pragma once
// Typed reads of message arguments: a missing key or a value of another type yields the default.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace kiv::json {

using nlohmann::json;

std::string getString(const json& obj, const char* key, const std::string& fallback = "");
bool getBool(const json& obj, const char* key, bool fallback);
// A JSON number taken as an integer (fractions truncate toward zero); other types: fallback.
int64_t getInt(const json& obj, const char* key, int64_t fallback);
// Any JSON number; other types: fallback.
double getDouble(const json& obj, const char* key, double fallback);

// Whether brackets outside string literals nest deeper than `limit`; the text need not be valid
// JSON. Parsed values are copied and written recursively, so outside input is checked first.
bool nestsDeeperThan(const std::string& text, size_t limit);

}  // namespace kiv::json
