/*
 * Reads single members of a JSON object without throwing on a missing key or an unexpected type,
 * and measures how deeply a raw text nests before it is parsed. The typed readers share one lookup
 * and differ in the types they accept.
 */
#include "common/json.h"

#include <cmath>
#include <limits>

namespace kiv::json {
namespace {

// Null when obj is not an object or lacks the key. The pointer leads into obj and is valid only as
// long as that member is.
const json* member(const json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

}  // namespace

std::string getString(const json& obj, const char* key, const std::string& fallback) {
    const json* v = member(obj, key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

bool getBool(const json& obj, const char* key, bool fallback) {
    const json* v = member(obj, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

int64_t getInt(const json& obj, const char* key, int64_t fallback) {
    const json* v = member(obj, key);
    if (!v || !v->is_number()) return fallback;
    if (v->is_number_integer()) return v->get<int64_t>();
    if (v->is_number_unsigned()) {
        auto u = v->get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                               : static_cast<int64_t>(u);
    }
    double d = v->get<double>();
    if (std::isnan(d)) return fallback;
    // Converting a double outside the range of int64_t is undefined, so large values are clamped
    // first. The bound lies a little below 2^63 (about 9.223e18); 1e19 gives the maximum, while
    // 2.9 gives 2 and -2.9 gives -2.
    if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

double getDouble(const json& obj, const char* key, double fallback) {
    const json* v = member(obj, key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

// With a limit of 1, "[[1]]" returns true at the second bracket; with 2 it returns false. Bracket
// kinds are not matched against each other.
bool nestsDeeperThan(const std::string& text, size_t limit) {
    size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > limit) return true;
                break;
            case ']':
            case '}':
                // A stray closing bracket must not take the unsigned depth below zero, where it
                // would wrap to a huge value.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace kiv::json
