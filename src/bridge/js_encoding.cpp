// jsString and jsLiteral: native values written as script literals.
#include <cmath>
#include <vector>

#include "bridge/kiv_bridge.h"

namespace kiv {
namespace {

// Strings, finite numbers, booleans, null and containers of these. Walks with its own stack so
// that the depth of the value cannot exhaust the thread's stack. Invalid UTF-8 is left to the
// writer, which throws on it.
bool isJsonWritable(const nlohmann::json& value) {
    std::vector<const nlohmann::json*> todo{&value};
    while (!todo.empty()) {
        const nlohmann::json* v = todo.back();
        todo.pop_back();
        switch (v->type()) {
            case nlohmann::json::value_t::number_float:
                if (!std::isfinite(v->get<double>())) return false;
                break;
            case nlohmann::json::value_t::binary:
            case nlohmann::json::value_t::discarded:
                return false;
            case nlohmann::json::value_t::array:
            case nlohmann::json::value_t::object:
                for (const auto& child : *v) todo.push_back(&child);
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace

std::string jsString(const std::string& text) {
    try {
        return nlohmann::json(text).dump();
    } catch (const nlohmann::json::exception&) {
        return "\"\"";
    }
}

std::string jsLiteral(const nlohmann::json& value) {
    if (isJsonWritable(value)) {
        try {
            return value.dump();
        } catch (const nlohmann::json::exception&) {
        }
    }
    if (value.is_string()) return jsString(value.get_ref<const std::string&>());
    return "null";
}

}  // namespace kiv
