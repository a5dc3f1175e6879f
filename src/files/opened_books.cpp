#include "files/opened_books.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "common/unique_fd.h"
#include "files/file_exchange_files.h"

namespace kiv {
namespace {

// Why the path cannot be imported, or none when it can.
std::optional<std::string> unreadableBecause(const std::string& path) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file) return std::string(errno == ENOENT ? "no such file" : std::strerror(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return std::string(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return std::string("a folder, not a book");
    // A device or a pipe would be copied without end.
    if (!S_ISREG(info.st_mode)) return std::string("not a regular file");
    return std::nullopt;
}

}  // namespace

std::vector<std::string> readableBookPaths(const std::vector<std::string>& paths) {
    std::vector<std::string> readable;
    for (const auto& path : paths) {
        if (auto reason = unreadableBecause(path)) {
            logLine("[KivApp] open: skipped " + path + " (" + *reason + ")");
            continue;
        }
        readable.push_back(path);
    }
    return readable;
}

std::optional<std::string> importOpenedBooks(const std::vector<std::string>& paths, const std::string& folder,
                                             int64_t seconds) {
    auto readable = readableBookPaths(paths);
    if (readable.empty()) return std::nullopt;
    return filesPickedScript(importFiles(readable, folder, seconds));
}

}  // namespace kiv
