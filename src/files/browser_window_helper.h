#pragma once
// Download-folder functions of the embedded browser.
#include <cstddef>
#include <string>

namespace kiv::BrowserWindowHelper {

// The longest file name (in bytes) of the usual Linux file systems.
inline constexpr size_t kMaxFileNameBytes = 255;

// The settings key of the folder the user chose.
inline constexpr const char* kDownloadDirKey = "kivDownloadDir";

// The download folder in force: the chosen folder when it names an existing folder, otherwise
// "岚卷" inside the user's Downloads folder. Creates nothing.
std::string downloadDir();

// A file name a site suggested, made safe to save under in the download folder: each of
// / \ ? % * : " | < > becomes "_", the result is cut to 180 characters (and to the 255 bytes a
// Linux file name may have, at a character's boundary), and an empty result, "." and ".." (which
// name folders) become "download.bin".
std::string sanitize(const std::string& name);

// The UTF-8 text cut to at most maxBytes bytes, at a character's boundary.
std::string cutToBytes(std::string text, size_t maxBytes);

}  // namespace kiv::BrowserWindowHelper
