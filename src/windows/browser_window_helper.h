#pragma once
// Download-folder functions of the embedded browser.
#include <string>

namespace kiv::BrowserWindowHelper {

// The settings key of the folder the user chose.
inline constexpr const char* kDownloadDirKey = "kivDownloadDir";

// The download folder in force: the chosen folder when it names an existing folder, otherwise
// "岚卷" inside the user's Downloads folder. Creates nothing.
std::string downloadDir();

}  // namespace kiv::BrowserWindowHelper
