// The pack downloader against a real local server: complete downloads, progress, the size check,
// cancel and resume (also across a restart), dropped connections and servers that ignore Range.
#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>

#include "common/files.h"
#include "common/network_state.h"
#include "common/sha256_file.h"
#include "packs/archive_server.h"
#include "packs/kiv_asset_downloader.h"
#include "packs/kiv_assets.h"
#include "packs/pack_roots.h"
#include "support/zip_builder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ArchiveServer;
using ::testing::ElementsAre;

// One call of the progress callback, kept in the order received. The fraction stays 0 when the
// server has given no length.
struct ProgressReport {
    double fraction;
    int64_t bytes;
    double bytesPerSecond;
};

// A pack archive of about 1.5 MB that does not compress, so it arrives in many pieces.
std::string llmArchive() {
    std::string model;
    // A fixed xorshift sequence: the seed must not be zero, or each step would give zero again,
    // and being fixed it makes the same model bytes on every run. Four bytes a step reach
    // 1,536,000 after 384,000 steps.
    uint32_t x = 2463534242u;
    while (model.size() < 1500 * 1024) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        model.append(reinterpret_cast<const char*>(&x), sizeof x);
    }
    // The pack folder lies one level down, under llm-1.2, while the tests look for it directly in
    // the external root.
    return test::buildZip({test::ZipEntry::file("llm-1.2/llm/bin/llama-server", "#!/bin/sh\n"),
                           test::ZipEntry::file("llm-1.2/llm/models/model.gguf", model)});
}

// Member order matters: the server copies archive_, and the downloader is built from network_,
// which reads online_. Members are destroyed in reverse, so the downloader goes before the server
// it may still be talking to.
class DownloaderTest : public test::PackRoots {
protected:
    // Shared between the test and both callbacks, so it stays valid for a late callback even if
    // the test returned early at a failed assertion.
    struct Run {
        std::optional<DownloadOutcome> outcome;
        std::vector<ProgressReport> reports;
        // Copied from starting when the outcome comes: true means it came before the downloader's
        // start had returned, false that it was delivered later.
        bool doneOnCallingThread = false;
        bool starting = false;  // inside the call to start
    };

    // Starts a download and returns its record; the outcome arrives while the main context runs.
    std::shared_ptr<Run> start(KivAssetDownloader& downloader, const std::string& url, const std::string& pack = "llm",
                               const std::string& version = "", const std::string& sha256 = "", int64_t size = 0) {
        auto run = std::make_shared<Run>();
        run->starting = true;
        downloader.start(
            url, pack, version, sha256, size,
            [run](double fraction, int64_t bytes, double speed) { run->reports.push_back({fraction, bytes, speed}); },
            [run](DownloadOutcome outcome) {
                run->doneOnCallingThread = run->starting;
                run->outcome = std::move(outcome);
            });
        run->starting = false;
        return run;
    }
    // Runs the main context for up to 30 seconds until the outcome is in. If none comes, an
    // outcome with an error text is returned, so the caller's checks fail instead of reading an
    // empty optional.
    DownloadOutcome finish(const std::shared_ptr<Run>& run) {
        EXPECT_TRUE(test::pumpUntil([&] { return run->outcome.has_value(); }, 30s));
        test::pumpFor(20ms);  // progress queued before the outcome
        return run->outcome.value_or(DownloadOutcome{{}, "no outcome"});
    }
    DownloadOutcome download(const std::string& url, const std::string& sha256 = "", int64_t size = 0) {
        return finish(start(downloader_, url, "llm", "1.2", sha256, size));
    }

    std::string resumeFile() const { return externalRootPath() + "/.resume-llm.part"; }
    // Compares the checksum noted at install time with that of the archive file, and asks of the
    // model only that it can be read.
    bool installedFrom(const std::string& archive) const {
        return files::read(externalRootPath() + "/llm/models/model.gguf").has_value() &&
               KivAssets::readInstalled()["llm"]["sha256"] == *sha256OfFile(archive);
    }

    const std::string archive_ = llmArchive();
    ArchiveServer server_{archive_};
    std::atomic<bool> online_{true};
    const net::NetworkPresence network_ = [this] { return online_.load(); };
    KivAssetDownloader downloader_{network_, {5s, 60s}};
    test::TempDir scratch_;
};

TEST_F(DownloaderTest, DownloadsChecksAndInstallsThenDeletesTheArchive) {
    const std::string copy = scratch_.write("copy.zip", archive_);
    auto run = start(downloader_, server_.url(), "llm", "1.2", *sha256OfFile(copy), static_cast<int64_t>(archive_.size()));
    EXPECT_TRUE(downloader_.busy());
    EXPECT_EQ(downloader_.currentPack(), "llm");
    DownloadOutcome outcome = finish(run);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_THAT(outcome.dirs, ElementsAre("llm"));
    EXPECT_FALSE(run->doneOnCallingThread);
    EXPECT_FALSE(downloader_.busy());
    EXPECT_TRUE(installedFrom(copy));
    EXPECT_EQ(KivAssets::readInstalled()["llm"]["version"], "1.2");
    EXPECT_FALSE(fs::exists(resumeFile()));

    ASSERT_FALSE(run->reports.empty());
    EXPECT_EQ(run->reports.front().bytesPerSecond, 0);
    EXPECT_EQ(run->reports.back().fraction, 1);
    EXPECT_EQ(run->reports.back().bytes, static_cast<int64_t>(archive_.size()));
    for (size_t i = 1; i < run->reports.size(); ++i) {
        EXPECT_GE(run->reports[i].bytes, run->reports[i - 1].bytes);
        EXPECT_GE(run->reports[i].fraction, run->reports[i - 1].fraction);
    }
}

TEST_F(DownloaderTest, RefusalsComeAtOnceAndTouchNothing) {
    // The explicit length 5 keeps the zero byte inside the name; built from the plain literal, the
    // string would end there and be the valid pack llm. An upper-case scheme counts as a bad
    // address too.
    struct Case {
        std::string url, pack, text;
    } cases[] = {
        {"", "llm", "下载地址无效"},
        {"ftp://127.0.0.1/pack.zip", "llm", "下载地址无效"},
        {"HTTP://127.0.0.1/pack.zip", "llm", "下载地址无效"},
        {"not an address", "llm", "下载地址无效"},
        {server_.url(), "../../x", "压缩包里没找到这个扩展包的目录（结构不对）"},
        {server_.url(), "llm/../voice", "压缩包里没找到这个扩展包的目录（结构不对）"},
        {server_.url(), std::string("llm\0x", 5), "压缩包里没找到这个扩展包的目录（结构不对）"},
        {server_.url(), "nope", "压缩包里没找到这个扩展包的目录（结构不对）"},
    };
    // Nothing is pumped between start and the checks: a refusal must already be there when start
    // returns.
    for (const Case& c : cases) {
        auto run = start(downloader_, c.url, c.pack);
        ASSERT_TRUE(run->outcome) << c.url << " " << c.pack;
        EXPECT_TRUE(run->doneOnCallingThread);
        EXPECT_EQ(run->outcome->error, c.text);
        EXPECT_FALSE(downloader_.busy());
    }
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(fs::exists(externalRootPath()));
}

TEST_F(DownloaderTest, ASecondStartIsRefusedWhileTheFirstRuns) {
    // About 94 pieces at 5 ms each keep the first download going for nearly half a second, long
    // enough for the second start to meet it.
    server_.setBehaviour({.chunkBytes = 16 * 1024, .chunkDelay = 5ms});
    auto first = start(downloader_, server_.url());
    auto second = start(downloader_, server_.url(), "voice");
    ASSERT_TRUE(second->outcome);
    EXPECT_TRUE(second->doneOnCallingThread);
    EXPECT_EQ(second->outcome->error, "已经有一个扩展包在下，等它下完");
    EXPECT_EQ(downloader_.currentPack(), "llm");
    DownloadOutcome outcome = finish(first);
    EXPECT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(DownloaderTest, TheSizeIsCheckedOnlyWhenKnown) {
    const auto size = static_cast<int64_t>(archive_.size());
    // One byte too many is expected, so even a complete archive fails the check. No part may stay
    // behind, since continuing a transfer that ended normally could not bring the missing byte.
    DownloadOutcome wrong = download(server_.url(), "", size + 1);
    EXPECT_EQ(wrong.error, "下载不完整（" + std::to_string(size) + "/" + std::to_string(size + 1) + " 字节），请重试");
    EXPECT_FALSE(fs::exists(externalRootPath() + "/llm"));
    EXPECT_FALSE(fs::exists(resumeFile()));
    // Zero stands for an unknown size and turns the check off.
    DownloadOutcome unchecked = download(server_.url(), "", 0);
    EXPECT_FALSE(unchecked.error) << *unchecked.error;
}

TEST_F(DownloaderTest, AnErrorPageIsNotInstalled) {
    // The 404 page is 35 bytes long and is received like an archive. With no size given it fails
    // at unpacking; with the archive's size, the size check stops it first.
    server_.setBehaviour({.errorStatus = 404});
    EXPECT_EQ(download(server_.url()).error, "压缩包解不开，可能没下载完整或不是 zip");
    DownloadOutcome sized = download(server_.url(), "", static_cast<int64_t>(archive_.size()));
    ASSERT_TRUE(sized.error);
    EXPECT_TRUE(sized.error->starts_with("下载不完整（")) << *sized.error;
    EXPECT_FALSE(fs::exists(resumeFile()));
}

TEST_F(DownloaderTest, WithoutALengthEveryReportHasFractionZero) {
    // Some 47 pieces at 20 ms each stretch the transfer to nearly a second, so that several
    // reports come and a speed can be measured.
    server_.setBehaviour({.sendLength = false, .chunkBytes = 32 * 1024, .chunkDelay = 20ms});
    auto run = start(downloader_, server_.url());
    DownloadOutcome outcome = finish(run);
    EXPECT_FALSE(outcome.error) << *outcome.error;
    ASSERT_GE(run->reports.size(), 2u);
    for (const auto& report : run->reports) EXPECT_EQ(report.fraction, 0);
    EXPECT_GT(run->reports.back().bytesPerSecond, 0);
}

// The connection drops half way: the part is kept and the next start continues it with If-Range,
// and the archive that is installed is the original byte for byte (its checksum is checked).
TEST_F(DownloaderTest, ADroppedConnectionIsContinuedByTheNextStart) {
    const std::string copy = scratch_.write("copy.zip", archive_);
    const std::string sha = *sha256OfFile(copy);
    const int64_t half = static_cast<int64_t>(archive_.size() / 2);
    server_.setBehaviour({.dropAfterOnce = half});
    DownloadOutcome dropped = download(server_.url(), sha, static_cast<int64_t>(archive_.size()));
    ASSERT_TRUE(dropped.error);
    EXPECT_EQ(*dropped.error, "网络连接已中断。");
    ASSERT_TRUE(fs::exists(resumeFile()));

    // No new behaviour is set: the drop applied to one answer, and the server now honours the
    // range.
    DownloadOutcome resumed = download(server_.url(), sha, static_cast<int64_t>(archive_.size()));
    ASSERT_FALSE(resumed.error) << *resumed.error;
    EXPECT_TRUE(installedFrom(copy));
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("range"), "<absent>");
    EXPECT_EQ(requests[1].header("range"), "bytes=" + std::to_string(half) + "-");
    // The server offered both an ETag and a date; the ETag is the one expected back.
    EXPECT_EQ(requests[1].header("if-range"), "\"v1\"");
    EXPECT_FALSE(fs::exists(resumeFile()));
}

// On resume the server sends the whole archive (it ignores Range, or the archive changed since):
// the download starts over and never appends a second copy to the part.
TEST_F(DownloaderTest, AServerThatSendsEverythingAgainRestartsTheDownload) {
    const std::string copy = scratch_.write("copy.zip", archive_);
    const std::string sha = *sha256OfFile(copy);
    // In the second case the kept validator v1 matches neither the new ETag nor the empty date, so
    // the server answers 200 with the full body. Appending that to the part would give four thirds
    // of the size and fail both the size check and the checksum.
    struct Case {
        const char* what;
        ArchiveServer::Behaviour onResume;
    } cases[] = {
        {"Range ignored", {.honourRange = false}},
        {"a new version", {.etag = "\"v2\"", .lastModified = ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the pack installed by the case before, so that installedFrom cannot pass on its
        // files.
        fs::remove_all(externalRootPath());
        server_.setBehaviour({.dropAfterOnce = static_cast<int64_t>(archive_.size() / 3)});
        ASSERT_TRUE(download(server_.url(), sha).error);
        ASSERT_TRUE(fs::exists(resumeFile()));
        server_.setBehaviour(c.onResume);
        DownloadOutcome outcome = download(server_.url(), sha, static_cast<int64_t>(archive_.size()));
        ASSERT_FALSE(outcome.error) << *outcome.error;
        EXPECT_TRUE(installedFrom(copy));
    }
}

TEST_F(DownloaderTest, APartWithoutAValidatorIsNotKept) {
    // With neither ETag nor date there is nothing to put in If-Range, so a later start could not
    // tell whether the 100 KiB still belong to the same archive.
    server_.setBehaviour({.etag = "", .lastModified = "", .dropAfterOnce = 100 * 1024});
    EXPECT_TRUE(download(server_.url()).error);
    EXPECT_FALSE(fs::exists(resumeFile()));
}

// Cancel, quit, start again in a new process's downloader: the download continues where it stopped.
TEST_F(DownloaderTest, ACancelledDownloadResumesAfterARestart) {
    const std::string copy = scratch_.write("copy.zip", archive_);
    const std::string sha = *sha256OfFile(copy);
    server_.setBehaviour({.chunkBytes = 16 * 1024, .chunkDelay = 10ms});
    int64_t stoppedAt = 0;
    {
        // A downloader of its own, destroyed at the end of the block, so the later one has to find
        // the part on disk.
        KivAssetDownloader beforeQuit(network_, {5s, 60s});
        auto run = start(beforeQuit, server_.url(), "llm", "1.2", sha);
        ASSERT_TRUE(test::pumpUntil([&] { return !run->reports.empty() && run->reports.back().bytes > 100 * 1024; }));
        beforeQuit.cancel();
        DownloadOutcome cancelled = finish(run);
        EXPECT_EQ(cancelled.error, "已取消下载");
        EXPECT_FALSE(beforeQuit.busy());
        // The last reported count may lag behind what was written, so the range checked below may
        // start later than this but not earlier.
        stoppedAt = run->reports.back().bytes;
        beforeQuit.cancel();  // idle: nothing happens
    }
    ASSERT_TRUE(fs::exists(resumeFile()));
    EXPECT_GT(static_cast<int64_t>(fs::file_size(resumeFile())), stoppedAt);  // the part and its trailer

    server_.setBehaviour({});
    KivAssetDownloader afterRestart(network_, {5s, 60s});
    auto run = start(afterRestart, server_.url(), "llm", "1.2", sha, static_cast<int64_t>(archive_.size()));
    DownloadOutcome outcome = finish(run);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_TRUE(installedFrom(copy));
    const std::string range = server_.requests().back().header("range");
    ASSERT_TRUE(range.starts_with("bytes=")) << range;
    EXPECT_GE(std::stoll(range.substr(6)), stoppedAt);
    EXPECT_EQ(run->reports.back().fraction, 1);
}

TEST_F(DownloaderTest, APartOfAnotherAddressIsNotContinued) {
    server_.setBehaviour({.dropAfterOnce = 200 * 1024});
    ASSERT_TRUE(download(server_.url()).error);
    ASSERT_TRUE(fs::exists(resumeFile()));
    // The server ignores the query and would have served a range, so the absent Range header shows
    // that the query counts as part of the address.
    DownloadOutcome outcome = download(server_.url() + "?mirror=2");
    EXPECT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(server_.requests().back().header("range"), "<absent>");
}

TEST_F(DownloaderTest, OfflineFailsAtOnceWithTheNoNetworkText) {
    // The .invalid domain is reserved and does not resolve, so no real host is involved should the
    // offline check be skipped.
    online_ = false;
    EXPECT_EQ(download("https://packs.example.invalid/llm.zip").error, "似乎已断开与互联网的连接。");
}

}  // namespace
}  // namespace kiv
