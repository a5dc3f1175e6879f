#include "common/positioned_io.h"

#include <unistd.h>

#include <cerrno>

namespace kiv {
namespace {

// step(done, left, at) moves up to `left` bytes starting `done` bytes in, at file offset `at`.
template <typename Step>
bool whole(size_t size, off_t offset, Step step) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = step(done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool readFullyAt(int fd, char* buffer, size_t size, off_t offset) {
    return whole(size, offset, [&](size_t done, size_t left, off_t at) { return ::pread(fd, buffer + done, left, at); });
}

bool writeFullyAt(int fd, const char* data, size_t size, off_t offset) {
    return whole(size, offset, [&](size_t done, size_t left, off_t at) { return ::pwrite(fd, data + done, left, at); });
}

}  // namespace kiv
