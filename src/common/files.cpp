#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "common/unique_fd.h"

namespace kiv::files {

std::optional<std::string> read(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;  // a folder, or an I/O error
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

namespace {

bool failWith(std::error_code* error, int code) {
    if (error) *error = std::error_code(code, std::generic_category());
    return false;
}

bool writeAll(int fd, const std::string& content) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool syncFd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

bool writeAtomic(const std::string& path, const std::string& content, std::error_code* error, mode_t mode) {
    std::error_code ignored;
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    std::string temp = path + ".tmp-XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));  // created 0600
    if (!fd) return failWith(error, errno);
    // Without the sync before the rename, a power cut can leave the new name on an empty file.
    bool written = writeAll(fd.get(), content) && (mode == 0600 || ::fchmod(fd.get(), mode) == 0) && syncFd(fd.get());
    // Some file systems report a failed write only when the file is closed.
    if (!written || ::close(fd.release()) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return failWith(error, code);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return failWith(error, code);
    }
    // The rename itself lasts only once the folder holding it is on disk.
    UniqueFd folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder || !syncFd(folder.get())) return failWith(error, errno);
    return true;
}

}  // namespace kiv::files
