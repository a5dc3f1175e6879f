#pragma once
// Whole reads and writes at a file offset, retried across interruptions and short transfers.
#include <sys/types.h>

#include <cstddef>

namespace kiv {

// False with errno set when the read or write failed; a read that meets the end of the file
// early, or a write that makes no progress, fails with EIO.
bool readFullyAt(int fd, char* buffer, size_t size, off_t offset);
bool writeFullyAt(int fd, const char* data, size_t size, off_t offset);

}  // namespace kiv
