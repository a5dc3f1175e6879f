#include "bridge/bridge_message.h"

#include <charconv>

#include "common/json.h"

namespace kiv {
namespace {

std::optional<unsigned> hexQuad(const std::string& text, size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned value = 0;
    const char* end = text.data() + at + 4;
    auto [stop, error] = std::from_chars(text.data() + at, end, value, 16);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// The page's JSON writer escapes a lone UTF-16 surrogate (a text cut inside an emoji, say) as
// "\ud800", which the parser rejects; such a call would then never be answered. Each lone
// surrogate escape becomes U+FFFD. Returns nothing when there is none.
std::optional<std::string> withoutLoneSurrogates(const std::string& text) {
    const auto surrogateAt = [&](size_t at, unsigned low, unsigned high) {
        if (at + 2 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
        auto value = hexQuad(text, at + 2);
        return value && *value >= low && *value <= high;
    };
    std::string out;
    bool replaced = false;
    bool inString = false;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (!inString || c != '\\') {
            if (c == '"') inString = !inString;
            out += c;
            ++i;
            continue;
        }
        size_t length = 2;  // an escape: backslash and one character, or a \uXXXX pair
        bool lone = false;
        if (surrogateAt(i, 0xD800, 0xDBFF)) {
            if (surrogateAt(i + 6, 0xDC00, 0xDFFF)) length = 12;
            else lone = true;
        } else if (surrogateAt(i, 0xDC00, 0xDFFF)) {
            lone = true;
        }
        if (lone) {
            out += "\\ufffd";
            replaced = true;
            length = 6;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    if (!replaced) return std::nullopt;
    return out;
}

}  // namespace

std::optional<BridgeMessage> parseBridgeMessage(const std::string& body) {
    if (json::nestsDeeperThan(body, kMaxMessageDepth)) return std::nullopt;
    auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        if (auto repaired = withoutLoneSurrogates(body))
            parsed = nlohmann::json::parse(*repaired, nullptr, /*allow_exceptions=*/false);
    }
    if (!parsed.is_object()) return std::nullopt;

    BridgeMessage message;
    auto method = parsed.find("method");
    if (method != parsed.end() && method->is_string()) message.method = method->get<std::string>();
    auto id = parsed.find("id");
    if (id != parsed.end() && id->is_string()) message.id = id->get<std::string>();
    auto args = parsed.find("args");
    auto secret = parsed.find("secret");
    if (secret != parsed.end() && secret->is_string()) message.secret = secret->get<std::string>();
    message.args = args != parsed.end() && args->is_object() ? std::move(*args) : nlohmann::json::object();
    return message;
}

}  // namespace kiv
