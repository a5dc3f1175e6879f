#pragma once
// Unpacks a PKZip archive into a folder, for archives that come from outside (downloads, files
// the user picked). Nothing is ever written outside the target folder: entries with absolute
// names or ".." are refused, links are never followed while writing, links that would lead out
// of the folder are refused, and so are hard links and special files. The unpacked size is
// bounded by the archive's size (a zip bomb) and by the free space of the target's file system.
#include <optional>
#include <string>

namespace kiv::zip {

struct ExtractFailure {
    enum class Kind {
        BadArchive,   // damaged, not a zip, or holding an entry that is refused
        WriteFailed,  // the archive is fine but the target could not take it; `error` says why
    };
    Kind kind = Kind::BadArchive;
    int error = 0;
};

// The target folder must exist. On failure it may hold part of the archive; the caller removes it.
std::optional<ExtractFailure> extractZip(const std::string& archivePath, const std::string& targetDir);

// True when every symbolic link below dir resolves to a place inside dir (or to nothing). A tree
// moved elsewhere keeps its links' meaning only when this holds for the moved folder itself.
bool linksStayInside(const std::string& dir);

}  // namespace kiv::zip
