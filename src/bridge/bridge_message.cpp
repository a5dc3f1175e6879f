#include "bridge/bridge_message.h"

namespace kiv {
namespace {

// Counts brackets outside string literals; the text need not be valid JSON.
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
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

std::optional<BridgeMessage> parseBridgeMessage(const std::string& body) {
    if (nestsDeeperThan(body, kMaxMessageDepth)) return std::nullopt;
    auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;

    BridgeMessage message;
    auto method = parsed.find("method");
    if (method != parsed.end() && method->is_string()) message.method = method->get<std::string>();
    auto id = parsed.find("id");
    if (id != parsed.end() && id->is_string()) message.id = id->get<std::string>();
    auto args = parsed.find("args");
    message.args = args != parsed.end() && args->is_object() ? std::move(*args) : nlohmann::json::object();
    return message;
}

}  // namespace kiv
