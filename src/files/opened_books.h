#pragma once
// Books the desktop hands to the app ("Open With", `lanjuan FILE…`). They are imported exactly
// like the books chosen in the import panel, once the paths that name no readable file are out.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

// The paths that name a regular file this process can read, in their order. Each other path
// (missing, a folder, unreadable, a device or pipe) is logged and left out.
std::vector<std::string> readableBookPaths(const std::vector<std::string>& paths);

// Copies the readable books into folder under the import panel's names and returns the
// files-imported event for them; none when not one of the paths could be imported.
std::optional<std::string> importOpenedBooks(const std::vector<std::string>& paths, const std::string& folder,
                                             int64_t seconds);

}  // namespace kiv
