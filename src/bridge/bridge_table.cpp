#include "bridge/bridge_table.h"

#include <cstdlib>

#include "common/log.h"

namespace kiv {

void BridgeTable::add(std::string method, BridgeHandler handler) {
    if (rows_.contains(method)) {
        logLine("[KivBridge] method registered twice: " + method);
        std::abort();
    }
    rows_.emplace(std::move(method), std::move(handler));
}

const BridgeHandler* BridgeTable::find(const std::string& method) const {
    auto it = rows_.find(method);
    return it == rows_.end() ? nullptr : &it->second;
}

}  // namespace kiv
