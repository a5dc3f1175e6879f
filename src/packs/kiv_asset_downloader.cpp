/*
 * Runs one pack download from request to installed folders on a thread of its own. start() stores
 * the job under mutex_ and launches run(), which transfers the archive, compares its size,
 * installs it and hands the outcome to finish(). The transfer calls back into reportProgress() and
 * polls cancelRequested(), which is how cancel() reaches the worker. finish() resets the state,
 * wakes a waiting destructor and posts the answer to the main thread.
 */
#include "packs/kiv_asset_downloader.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "common/main_queue.h"
#include "common/paths.h"
#include "packs/http_address.h"
#include "packs/install_error.h"
#include "packs/kiv_assets.h"
#include "packs/pack_install.h"
#include "packs/pack_transfer.h"

namespace kiv {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(150);

// Ids come from the page and name files: only the table's own ids are used.
bool isPackId(const std::string& id) { return KivAssets::pack(id) != nullptr; }

// One fixed name per pack, so a later start of the same pack finds the part left by an earlier
// one.
std::string resumePath(const std::string& packId) {
    return paths::join(KivAssets::externalRoot(), ".resume-" + packId + ".part");
}

}  // namespace

KivAssetDownloader::KivAssetDownloader(net::NetworkPresence networkAvailable)
    : KivAssetDownloader(std::move(networkAvailable), Timeouts{}) {}

KivAssetDownloader::KivAssetDownloader(net::NetworkPresence networkAvailable, Timeouts timeouts)
    : networkAvailable_(std::move(networkAvailable)), timeouts_(timeouts) {}

// During an install cancel() has no effect, so this waits until the install is through.
KivAssetDownloader::~KivAssetDownloader() {
    cancel();
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !busy_; });
}

void KivAssetDownloader::start(const std::string& url, const std::string& packId, const std::string& version,
                               const std::string& sha256, int64_t expectedSize, Progress progress, Done done) {
    std::unique_lock lock(mutex_);
    if (busy_) {
        // The lock is released before done runs, because done may call back into this object and
        // mutex_ is not recursive.
        lock.unlock();
        done({{}, "已经有一个扩展包在下，等它下完"});
        return;
    }
    if (!KivAssets::isHttpAddress(url)) {
        lock.unlock();
        done({{}, "下载地址无效"});
        return;
    }
    if (!isPackId(packId)) {
        lock.unlock();
        done({{}, InstallError::noPayload().description()});
        return;
    }
    busy_ = true;
    installing_ = false;
    cancelled_ = false;
    packId_ = packId;
    packVersion_ = version;
    expectedSha_.clear();
    for (char c : sha256) expectedSha_.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    expectedSize_ = expectedSize;
    onProgress_ = std::move(progress);
    onDone_ = std::move(done);
    lastTick_.reset();
    lastBytes_ = 0;
    // Detached: once finish() has cleared busy_ the thread touches nothing of this object, so
    // waiting for idle_ is all a destructor needs, and no finished thread waits to be joined.
    std::thread([this, url] { run(url); }).detach();
}

void KivAssetDownloader::cancel() {
    std::lock_guard lock(mutex_);
    if (busy_ && !installing_) cancelled_ = true;
}

bool KivAssetDownloader::busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

// Still names the last accepted pack after its download has ended, and is empty before the first;
// busy() tells whether it is running.
std::string KivAssetDownloader::currentPack() const {
    std::lock_guard lock(mutex_);
    return packId_;
}

bool KivAssetDownloader::cancelRequested() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void KivAssetDownloader::run(const std::string& url) {
    std::string packId, version, sha256;
    int64_t expectedSize = 0;
    {
        // Copied once under the lock, so the long transfer and install run without holding it.
        std::lock_guard lock(mutex_);
        packId = packId_;
        version = packVersion_;
        sha256 = expectedSha_;
        expectedSize = expectedSize_;
    }
    std::error_code ignored;
    std::filesystem::create_directories(KivAssets::externalRoot(), ignored);
    const std::string archive = resumePath(packId);
    TransferSettings settings;
    settings.idleTimeout = timeouts_.idle;
    settings.totalTimeout = timeouts_.total;
    settings.progress = [this](int64_t received, int64_t expected) { reportProgress(received, expected); };
    settings.cancelled = [this] { return cancelRequested(); };
    settings.networkAvailable = networkAvailable_;
    TransferOutcome transfer = runPackTransfer(url, archive, settings);

    // A cancelled or failed transfer returns before the unlink below, so whatever part file it
    // left stays for the next start.
    if (transfer.kind == TransferOutcome::Kind::Cancelled) {
        finish({{}, "已取消下载"});
        return;
    }
    if (transfer.kind == TransferOutcome::Kind::Failed) {
        finish({{}, transfer.error});
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // From here cancel() is ignored. One that came just before this point is too late as well:
        // cancelled_ is not looked at again, and finish() clears it.
        installing_ = true;
    }
    DownloadOutcome outcome;
    // With 1000 bytes expected and 999 received the archive is not installed, and the text shows
    // "999/1000". A size below 1 means unknown and skips the test.
    if (expectedSize >= 1 && transfer.bytes != expectedSize) {
        outcome.error = "下载不完整（" + std::to_string(transfer.bytes) + "/" + std::to_string(expectedSize) + " 字节），请重试";
    } else {
        InstallResult installed = KivAssets::install(archive, packId, version, sha256);
        if (installed.error)
            outcome.error = installed.error->description();
        else
            outcome.dirs = std::move(installed.dirs);
    }
    // The archive goes whatever happened: a bad one must not be resumed.
    ::unlink(archive.c_str());
    finish(std::move(outcome));
}

void KivAssetDownloader::reportProgress(int64_t received, int64_t expected) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    const bool complete = expected > 0 && received >= expected;
    // Reports within 150 ms of the last one sent are dropped, except one that completes the
    // download, so the page still sees 100 %. A dropped report leaves lastTick_ and lastBytes_
    // alone, so the next speed covers the whole gap: 300000 bytes in 0.2 s give 1500000 per
    // second.
    if (lastTick_ && now - *lastTick_ <= kProgressInterval && !complete) return;
    // The first report has no earlier one to measure a speed against.
    const double seconds = lastTick_ ? std::chrono::duration<double>(now - *lastTick_).count() : 0;
    const double bytesPerSecond = seconds > 0 ? static_cast<double>(received - lastBytes_) / seconds : 0;
    lastTick_ = now;
    lastBytes_ = received;
    // An unknown total gives 0; receiving more than expected is capped at 1.
    const double fraction = expected < 1 ? 0 : std::min(static_cast<double>(received) / static_cast<double>(expected), 1.0);
    // The callback is copied, since finish() may clear onProgress_ before the main thread gets to
    // it.
    if (onProgress_) runOnMain([sink = onProgress_, fraction, received, bytesPerSecond] { sink(fraction, received, bytesPerSecond); });
}

void KivAssetDownloader::finish(DownloadOutcome outcome) {
    Done done;
    {
        std::lock_guard lock(mutex_);
        done = std::move(onDone_);
        onDone_ = nullptr;
        onProgress_ = nullptr;
        busy_ = false;
        installing_ = false;
        cancelled_ = false;
        // Notified while the lock is held: once it is released the destructor may return, and
        // idle_ would be gone. Below this block only locals are used.
        idle_.notify_all();
    }
    if (done) runOnMain([done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
}

}  // namespace kiv
