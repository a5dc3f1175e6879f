#pragma once
// The dispatch table of the script bridge. Each subsystem adds its own rows in its own
// registerBridgeMethods(BridgeTable&); adding a method is one line where the feature lives.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace kiv {

class KivBridge;

// What a handler gets: the bridge (handlers that answer later keep bridge.weak()), the call id
// (absent for notify-style messages and non-string ids) and the "args" object ({} when absent
// or not an object).
struct BridgeRequest {
    KivBridge& bridge;
    const std::optional<std::string>& id;
    const nlohmann::json& args;
};

using BridgeHandler = std::function<void(const BridgeRequest&)>;

class BridgeTable {
public:
    // Method names are unique; adding a name twice is a programming error and aborts.
    void add(std::string method, BridgeHandler handler);
    const BridgeHandler* find(const std::string& method) const;
    size_t size() const { return rows_.size(); }

private:
    std::unordered_map<std::string, BridgeHandler> rows_;
};

}  // namespace kiv
