/*
 * Sets up temporary folders, locale and log capture for a test, and waits on the GLib main
 * context. The three classes undo in the destructor what the constructor did, so they must outlive
 * the code that relies on them. pumpUntil() is the loop that turns the main context, and pumpFor()
 * is built on it.
 */
#include "support/test_support.h"

#include <arpa/inet.h>
#include <glib.h>
#include <locale.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "common/files.h"
#include "common/log.h"
#include "common/unique_fd.h"

namespace kiv::test {

TempDir::TempDir() {
    std::string templ = std::filesystem::temp_directory_path().string() + "/lanjuan-t-XXXXXX";
    // mkdtemp() fills in the name within templ itself; on failure path_ is empty and the
    // destructor removes nothing.
    path_ = mkdtemp(templ.data()) ? templ : std::string();
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    std::string full = file(name);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << content;
    return full;
}

// Port 0 in the zeroed address lets the kernel choose, and getsockname() reads the choice back.
uint16_t freeLoopbackPort() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::system_error(errno, std::generic_category(), "no free loopback port");
    return ntohs(address.sin_port);
}

std::vector<std::string> splitNul(const std::string& text) {
    std::vector<std::string> out;
    std::string part;
    for (char c : text) {
        // A NUL ends a part and text after the last one is dropped: "a\0b\0c" gives a and b.
        if (c == '\0') out.push_back(std::exchange(part, {}));
        else part.push_back(c);
    }
    return out;
}

bool processAlive(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves an exited child for its owner to reap. si_pid stays 0 while the child runs
    // and equals pid once it has exited; for a process that is not a child the call fails and
    // /proc decides.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid != pid;
    auto stat = files::read("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    // The command name may itself hold parentheses, so the last one counts: in "42 (a) b) S 1" the
    // state is the S two places after it. Z marks a zombie.
    auto close = stat->rfind(')');
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z';
}

bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    GMainContext* ctx = g_main_context_default();
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        // The iteration does not block, so the deadline is still checked when no events arrive.
        if (!g_main_context_iteration(ctx, FALSE)) g_usleep(1000);
    }
    return true;
}

void pumpFor(std::chrono::milliseconds duration) {
    auto deadline = std::chrono::steady_clock::now() + duration;
    // The extra second lets the condition, not the timeout, end the wait.
    pumpUntil([&] { return std::chrono::steady_clock::now() >= deadline; }, duration + std::chrono::seconds(1));
}

ScopedLocale::ScopedLocale(const char* name) {
    const char* current = setlocale(LC_ALL, nullptr);
    // Copied before the switch, since a later setlocale() may overwrite the string it returned.
    previous_ = current ? current : "C";
    active_ = setlocale(LC_ALL, name) != nullptr;
}

ScopedLocale::~ScopedLocale() { setlocale(LC_ALL, previous_.c_str()); }

LogCapture::LogCapture() {
    setLogSink([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    });
}

// The sink captured this, so it is removed before the members are destroyed.
LogCapture::~LogCapture() { setLogSink(nullptr); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(const std::string& line) const {
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

}  // namespace kiv::test
