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
double getDouble(const json& obj, const char* key, double fallback);
// The member if it is an object, else an empty object.
json getObject(const json& obj, const char* key);
// The member if it is an array, else an empty array.
json getArray(const json& obj, const char* key);

// Parses text; anything but a JSON object yields an empty object.
json parseObject(const std::string& text);

}  // namespace kiv::json
