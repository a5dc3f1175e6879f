/*
 * Sends each log line to the installed sink, or to standard error while none is set. One mutex
 * guards the sink.
 */
#include "common/log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace kiv {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

LogSink& sinkSlot() {
    static LogSink sink;
    return sink;
}

void writeToStderr(std::string_view line) {
    // Line and newline go out in one buffer, so that lines from several threads are less likely to
    // mix.
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    const char* p = buffer.data();
    size_t left = buffer.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

void logLine(std::string_view line) {
    {
        std::lock_guard lock(sinkMutex());
        if (sinkSlot()) {
            // Called with the lock held, so the sink handles one line at a time and must not call
            // logLine or setLogSink itself.
            sinkSlot()(line);
            return;
        }
    }
    writeToStderr(line);
}

// Waits for a running sink call to end; an empty sink brings standard error back.
void setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    sinkSlot() = std::move(sink);
}

}  // namespace kiv
