#pragma once
// Small-file helpers shared by the state files (port, install record, settings).
#include <optional>
#include <string>

namespace kiv::files {

std::optional<std::string> read(const std::string& path);

// Writes to a temporary file beside the target, then renames it over the target, so readers
// see either the old or the new content, never a torn one. Creates the parent folder.
bool writeAtomic(const std::string& path, const std::string& content);

}  // namespace kiv::files
