// The full dispatch table: every subsystem contributes its own rows.
#include "bridge/file_exchange.h"
#include "bridge/kiv_bridge.h"
#include "bridge/shell_bridge_methods.h"
#include "llm/llm_bridge_methods.h"
#include "packs/assets_bridge_methods.h"

namespace kiv {

const BridgeTable& bridgeMethods() {
    static const BridgeTable table = [] {
        BridgeTable rows;
        registerShellBridgeMethods(rows);
        registerFileExchangeBridgeMethods(rows);
        registerAssetsBridgeMethods(rows);
        registerLlmBridgeMethods(rows);
        return rows;
    }();
    return table;
}

}  // namespace kiv
