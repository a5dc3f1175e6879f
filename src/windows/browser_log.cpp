#include "windows/browser_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "common/unique_fd.h"

namespace kiv {

std::string browserLogLine(const std::string& message) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return std::string(stamp) + " " + message + "\n";
}

void appendBrowserLog(const std::string& path, const std::string& message) {
    // O_NONBLOCK: a planted FIFO must not hang the app; it is refused below like any non-file.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd) return;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return;
    const std::string line = browserLogLine(message);
    (void)!::write(fd.get(), line.data(), line.size());  // one write: lines of two writers never mix
}

}  // namespace kiv
