#pragma once
// The file work behind the file exchange commands: copying imported books into the import
// folder and writing exported files. Any thread: the commands run it on the work pool.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv {

struct ImportEntry {
    std::string name;  // the chosen file's own name, as text (fileNameText)
    std::string url;   // "/import/" + the stored name, unescaped
    // Of the copy, when it was made: the page takes the digest as the book's content id and opens
    // the book through ranges of the copy instead of waiting for all of its bytes.
    std::optional<std::string> sha256;
    int64_t size = 0;
};

// Whole seconds since 1970: the prefix that stored import names share.
int64_t secondsSince1970();

// Copies each file into folder as "<seconds>-<index>-<name>". A copy that fails (a file of that
// name exists already, an unreadable source) is still listed: the page then finds no file, or
// the older one, at its address; it carries no digest.
std::vector<ImportEntry> importFiles(const std::vector<std::string>& paths, const std::string& folder,
                                     int64_t seconds);

// The files-imported event: KivNative.onFilesPicked with the entries in selection order.
std::string filesPickedScript(const std::vector<ImportEntry>& entries);
// The path-picked event: KivNative.onPathPicked with the kind and the path.
std::string pathPickedScript(const std::string& kind, const std::string& path);

// Writes bytes to path, replacing an existing file (not atomically). Returns the readable
// description of the failure, or none on success.
std::optional<std::string> writeExportedFile(const std::string& path, const std::string& bytes);

}  // namespace kiv
