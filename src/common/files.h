#pragma once
// Small-file helpers shared by the state files (port, install record, settings).
#include <sys/types.h>

#include <optional>
#include <string>
#include <system_error>

namespace kiv::files {

std::optional<std::string> read(const std::string& path);

// Writes to a temporary file beside the target, syncs it, renames it over the target and syncs
// the folder, so that readers, also after a crash or a power cut, see either the old or the new
// content, never a torn or empty one. Creates the parent folder. On failure `error` (when given)
// names the cause; the target keeps its old content, unless only the last folder sync failed,
// when the new content is in place but may not survive a power cut. The file has `mode` from the
// moment it exists, so a private file (0600) is never readable by others, not even briefly.
bool writeAtomic(const std::string& path, const std::string& content, std::error_code* error = nullptr,
                 mode_t mode = 0644);

}  // namespace kiv::files
