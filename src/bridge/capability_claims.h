#pragma once
// Which feature groups and operations the shell may claim in the page's capability declaration,
// read off the dispatch table so the declaration never offers what nobody answers.
#include <nlohmann/json.hpp>

#include "bridge/bridge_table.h"

namespace kiv {

// {"groups": {name: bool, ...}, "ops": {name: bool, ...}}: a group or an operation is claimed
// when a row of the table declares it (RowClaims). The page still narrows some claims by its globals.
nlohmann::json capabilityClaims(const BridgeTable& methods);

}  // namespace kiv
