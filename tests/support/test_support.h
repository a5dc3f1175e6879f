#pragma once
// Shared helpers for the unit tests: temporary folders, driving the main context, log capture.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::test {

// A fresh folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file below the folder, creating its parent folders.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// A loopback port nobody listens on right now. Throws (failing the test) when the system gives
// none, rather than handing out port 0.
uint16_t freeLoopbackPort();

// Texts written one after another, each ended by a NUL byte (printf '%s\0' "$@").
std::vector<std::string> splitNul(const std::string& text);

// A process that exists and has not ended. A child of ours has ended once it can be reaped: its
// main thread shows as a zombie while its other threads are still going down.
bool processAlive(pid_t pid);

// Iterates the default main context until pred holds or the time-out passes; returns pred().
bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Iterates the default main context for the given time.
void pumpFor(std::chrono::milliseconds duration);

// The process runs under another locale while alive, as the app does under the one GTK takes
// from the environment. active() is false when the locale is not installed.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

// The locale the install script generates, whose decimal separator is a comma.
inline constexpr const char* kCommaLocale = "de_DE.UTF-8";

// Captures every log line while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace kiv::test
