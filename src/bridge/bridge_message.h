#pragma once
// The envelope of one page message: {"id"?: string, "method": string, "args"?: object,
// "secret"?: string}.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kiv {

struct BridgeMessage {
    std::string method;             // "" when missing or not a string
    std::optional<std::string> id;  // absent when missing or not a string
    nlohmann::json args;            // the "args" object, else {}
    std::string secret;             // what the page script added; "" when missing or not a string
};

// Nesting allowed in a message body. The page's messages are a few levels deep; the limit keeps
// the recursive copies and writes of the parsed value far from the end of the stack.
inline constexpr size_t kMaxMessageDepth = 256;

// Absent for anything but a JSON object (bad JSON, arrays, scalars, nesting beyond the limit).
std::optional<BridgeMessage> parseBridgeMessage(const std::string& body);

}  // namespace kiv
