#pragma once
// One HTTP download of a pack archive into its resume file, continuing where the file's trailer
// says it stopped when the server can prove the file unchanged (If-Range), starting over
// cleanly when it cannot. Blocks its thread for the whole transfer.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/network_state.h"

namespace kiv {

struct TransferOutcome {
    enum class Kind { Completed, Cancelled, Failed };
    Kind kind = Kind::Failed;
    int64_t bytes = 0;  // what the file holds of the archive
    std::string error;  // Failed: the text for the page
};

struct TransferSettings {
    // With no byte at all for this long (connecting or receiving), the transfer fails.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds totalTimeout{std::chrono::hours(1)};
    // After each piece written: bytes received so far and the whole size (0 when not announced).
    std::function<void(int64_t received, int64_t expected)> progress;
    // Polled while the transfer runs.
    std::function<bool()> cancelled;
    net::NetworkPresence networkAvailable;
};

// A transfer that stops short (cancelled, or the connection failed) keeps what it received with
// a resume trailer when the server gave a validator; otherwise the file is deleted. A completed
// transfer leaves the whole archive and nothing else in the file.
TransferOutcome runPackTransfer(const std::string& url, const std::string& filePath, const TransferSettings& settings);

}  // namespace kiv
