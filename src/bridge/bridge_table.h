#pragma once
// The dispatch table of the script bridge. Each subsystem adds its own rows in its own
// registerBridgeMethods(BridgeTable&); adding a method is one line where the feature lives.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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

// What a row lets the page script promise in __KIV_CAPS: the group the method belongs to
// ("tts", "file", …; none for methods outside every group) and the operations it provides
// ("tts.check", …). The declaration is read off the rows the table really holds.
struct RowClaims {
    std::string group;
    std::vector<std::string> ops;
};

class BridgeTable {
public:
    // Method names are unique; adding a name twice is a programming error and aborts.
    void add(std::string method, BridgeHandler handler, RowClaims claims = {});
    const BridgeHandler* find(const std::string& method) const;
    size_t size() const { return rows_.size(); }
    bool offersGroup(const std::string& group) const;
    bool offersOp(const std::string& op) const;

private:
    struct Row {
        BridgeHandler handler;
        RowClaims claims;
    };
    std::unordered_map<std::string, Row> rows_;
};

}  // namespace kiv
