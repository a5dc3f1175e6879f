#pragma once
// Which subsystems answer the kernel's bridge messages and what its page script carries.
#include <cstdint>
#include <memory>
#include <optional>

#include "app/shell_services.h"
#include "bridge/kiv_bridge.h"

namespace kiv {

// Every subsystem's rows, handed what they use. One for all the bridges of the process, made by
// the composition root; it outlives the bridges.
std::unique_ptr<BridgeWiring> makeShellBridgeWiring(const ShellServices& services);

// Reads the page script's values now from the pack folders, the model catalogue (through `llm`)
// and the build's version; kernelPort is the local server's while it listens.
PageScriptValues gatherPageScriptValues(std::optional<uint16_t> kernelPort, const KivLlm& llm);

}  // namespace kiv
