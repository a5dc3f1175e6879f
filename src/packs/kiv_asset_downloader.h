#pragma once
// The pack downloader, one per process (made by the composition root): one download at a time, progress at a bounded rate,
// cancel with resume, the size check and the install of the finished archive.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/network_state.h"

namespace kiv {

struct DownloadOutcome {
    std::vector<std::string> dirs;     // the installed folders
    std::optional<std::string> error;  // the text for the page
};

class KivAssetDownloader {
public:
    using Progress = std::function<void(double fraction, int64_t bytes, double bytesPerSecond)>;
    using Done = std::function<void(DownloadOutcome outcome)>;

    struct Timeouts {
        std::chrono::milliseconds idle{std::chrono::seconds(30)};
        std::chrono::milliseconds total{std::chrono::hours(1)};
    };

    explicit KivAssetDownloader(net::NetworkPresence networkAvailable);
    KivAssetDownloader(net::NetworkPresence networkAvailable, Timeouts timeouts);
    // Cancels a running download and waits for it to end.
    ~KivAssetDownloader();
    KivAssetDownloader(const KivAssetDownloader&) = delete;
    KivAssetDownloader& operator=(const KivAssetDownloader&) = delete;

    // done runs exactly once: at once on the calling thread when the download cannot start
    // (one is running, a bad address, a pack outside the table), else on the main thread.
    // progress runs on the main thread, at most every 150 ms and once at 100 %. An expectedSize
    // below 1 and an empty sha256 skip those checks.
    void start(const std::string& url, const std::string& packId, const std::string& version,
               const std::string& sha256, int64_t expectedSize, Progress progress, Done done);
    // Stops the running download, keeping what it received for the next start of that pack. No
    // effect when idle or while the finished archive is being installed.
    void cancel();
    bool busy() const;
    std::string currentPack() const;

private:
    void run(const std::string& url);
    void reportProgress(int64_t received, int64_t expected);
    void finish(DownloadOutcome outcome);
    bool cancelRequested() const;

    const net::NetworkPresence networkAvailable_;
    const Timeouts timeouts_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;  // signalled when busy_ turns false
    bool busy_ = false;
    bool installing_ = false;
    bool cancelled_ = false;
    std::string packId_;
    std::string expectedSha_;
    int64_t expectedSize_ = 0;
    std::string packVersion_;
    Progress onProgress_;
    Done onDone_;
    std::optional<std::chrono::steady_clock::time_point> lastTick_;  // none before the first report
    int64_t lastBytes_ = 0;
};

}  // namespace kiv
