/*
 * Checks that logLine keeps lines whole when four threads log at once. Standard error is pointed
 * at a pipe for the run, a reader thread collects the bytes, and the text is then split and
 * checked line by line.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/unique_fd.h"

// Lines written from many threads reach standard error whole, one per line.
TEST(Log, ConcurrentLinesNeverInterleaveOnStandardError) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    kiv::UniqueFd readEnd(pipeFds[0]);
    int savedStderr = dup(STDERR_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    // Leaves descriptor 2 as the last write end, so that restoring it below closes the pipe and
    // ends the reader's loop.
    close(pipeFds[1]);

    std::string captured;
    // Must read while the writers run: 800 lines of 320 bytes are far more than a pipe holds by
    // default, and the writers would block.
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(readEnd.get(), buf, sizeof buf)) > 0) captured.append(buf, static_cast<size_t>(n));
    });
    std::vector<std::thread> writers;
    writers.reserve(4);
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i) kiv::logLine("[KivHttp] thread " + std::to_string(t) + " " + std::string(300, 'x'));
        });
    for (auto& w : writers) w.join();
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    reader.join();

    size_t lines = 0, start = 0;
    for (size_t nl; (nl = captured.find('\n', start)) != std::string::npos; start = nl + 1, ++lines) {
        std::string line = captured.substr(start, nl - start);
        ASSERT_EQ(line.rfind("[KivHttp] thread ", 0), 0u) << line.substr(0, 40);
        ASSERT_EQ(line.size(), std::string("[KivHttp] thread 0 ").size() + 300);
    }
    EXPECT_EQ(lines, 800u);
}
