#pragma once
// A small tmpfs over a folder, seen only by the calling thread: the thread first moves into a
// private mount namespace, so nothing outside the test sees the mount. It shows what a full or
// read-only disk does to real writes. Needs CAP_SYS_ADMIN (tests run as root); without it
// mounted() is false and failure() says why.
#include <cstddef>
#include <string>

namespace kiv::test {

class ScratchFileSystem {
public:
    ScratchFileSystem(std::string folder, size_t bytes);
    ~ScratchFileSystem();
    ScratchFileSystem(const ScratchFileSystem&) = delete;
    ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& failure() const { return failure_; }
    // From now on every change below the folder fails with EROFS.
    bool makeReadOnly();

private:
    std::string folder_;
    bool mounted_ = false;
    std::string failure_;
};

}  // namespace kiv::test
