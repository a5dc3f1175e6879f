/*
 * Chooses the download folder afresh on each call, leaving the setting untouched when its folder
 * is missing.
 */
#include "windows/browser_window_helper.h"

#include <filesystem>

#include "common/paths.h"
#include "common/settings.h"

namespace kiv::BrowserWindowHelper {

std::string downloadDir() {
    if (auto chosen = Settings::shared().get(kDownloadDirKey); chosen && !chosen->empty()) {
        // With an error code the check doesn't throw; failure counts as no folder.
        std::error_code error;
        if (std::filesystem::is_directory(*chosen, error)) return *chosen;
    }
    return paths::join(paths::downloadsDir(), "岚卷");
}

}  // namespace kiv::BrowserWindowHelper
