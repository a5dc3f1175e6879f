#pragma once
// A kernel view's page script, built when the view is made: its values come from the pack
// folders and the model catalogue as they are at that moment.
#include <functional>
#include <memory>

#include "bridge/page_script.h"

namespace kiv {

class KivBridge;

// Builds the bridge's page script off the main thread (reading the pack folders is file-system
// work, and the catalogue's first use also stops model servers a crash left behind) and hands
// it to `ready` on the main thread; nothing when the bridge is gone by then.
void gatherPageScript(const std::shared_ptr<KivBridge>& bridge, std::function<void(PageScript)> ready);

}  // namespace kiv
