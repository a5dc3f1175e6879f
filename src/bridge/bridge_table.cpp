/*
 * Keeps the bridge's methods in a hash map by name, so finding a handler is one lookup, while the
 * claim queries scan the rows.
 */
#include "bridge/bridge_table.h"

#include <algorithm>
#include <cstdlib>

#include "common/log.h"

namespace kiv {

void BridgeTable::add(std::string method, BridgeHandler handler, RowClaims claims) {
    // Checked first because emplace would silently keep the old row.
    if (rows_.contains(method)) {
        logLine("[KivBridge] method registered twice: " + method);
        std::abort();
    }
    rows_.emplace(std::move(method), Row{std::move(handler), std::move(claims)});
}

// The pointer leads into the stored row and stays valid when later additions rehash the map.
const BridgeHandler* BridgeTable::find(const std::string& method) const {
    auto it = rows_.find(method);
    return it == rows_.end() ? nullptr : &it->second.handler;
}

bool BridgeTable::offersGroup(const std::string& group) const {
    return std::any_of(rows_.begin(), rows_.end(), [&](const auto& row) { return row.second.claims.group == group; });
}

bool BridgeTable::offersOp(const std::string& op) const {
    return std::any_of(rows_.begin(), rows_.end(), [&](const auto& row) {
        const auto& ops = row.second.claims.ops;
        return std::find(ops.begin(), ops.end(), op) != ops.end();
    });
}

}  // namespace kiv
