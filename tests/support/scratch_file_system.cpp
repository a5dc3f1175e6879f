/*
 * Mounts a size-limited tmpfs over a folder inside a mount namespace private to the calling
 * thread. The constructor enters the namespace, creates the folder and mounts, in that order; if
 * the first or last step fails, the reason is kept as text and mounted_ stays false, which turns
 * the unmount and makeReadOnly() into no-ops.
 */
#include "support/scratch_file_system.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kiv::test {
namespace {

// unshare affects the calling thread only; one private namespace per thread is enough.
bool enterPrivateMountNamespace(std::string& failure) {
    thread_local bool entered = false;
    if (entered) return true;
    // Marking the whole tree private keeps later mounts from propagating back to the namespace the
    // thread came from.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        failure = std::string("no private mount namespace: ") + std::strerror(errno);
        return false;
    }
    entered = true;
    return true;
}

}  // namespace

ScratchFileSystem::ScratchFileSystem(std::string folder, size_t bytes) : folder_(std::move(folder)) {
    if (!enterPrivateMountNamespace(failure_)) return;
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("lanjuan-test", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        failure_ = std::string("tmpfs not mounted: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

ScratchFileSystem::~ScratchFileSystem() {
    // Has to run on the thread that mounted, since the mount exists in that thread's namespace.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool ScratchFileSystem::makeReadOnly() {
    // A remount replaces the flags, so nosuid and nodev are repeated. It fails while a file there
    // is open for writing.
    return mounted_ && ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                               nullptr) == 0;
}

}  // namespace kiv::test
