/*
 * Downloads one pack archive into a file and continues an earlier partial download when the server
 * still has the same content. runPackTransfer reads the resume data stored in the file, cuts the
 * file to the part it can use and runs an Attempt from there. Attempt is driven by curl's
 * callbacks: headers are collected first, the first body bytes make it decide between appending
 * and replacing, and later bytes are written at the matching offset. Its verdict, together with
 * the curl code, then tells runPackTransfer whether to finish, start over or keep the part for
 * later.
 */
#include "packs/pack_transfer.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "common/curl_error_text.h"
#include "common/curl_handles.h"
#include "common/curl_options.h"
#include "common/io_error_text.h"
#include "common/positioned_io.h"
#include "common/unique_fd.h"
#include "packs/resume_file.h"

namespace kiv {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kReceiveBufferBytes = 256 * 1024;
// A resumed request the server cannot serve as a continuation is made once more from the start.
constexpr int kMaxAttempts = 2;

// curl hands over header lines with their line ending, which must go before a value is compared or
// sent back in If-Range.
std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    return std::string(text);
}

// The first byte of "bytes FIRST-LAST/TOTAL".
std::optional<int64_t> rangeStart(const std::string& contentRange) {
    if (!contentRange.starts_with("bytes ")) return std::nullopt;
    int64_t first = 0;
    const char* begin = contentRange.data() + 6;
    const char* end = contentRange.data() + contentRange.size();
    auto [ptr, error] = std::from_chars(begin, end, first);
    if (error != std::errc() || ptr == end || *ptr != '-') return std::nullopt;
    return first;
}

class Attempt {
public:
    // Append and Replace let body bytes into the file. Restart and Refuse stop the transfer and
    // leave the existing part alone.
    enum class Verdict { Undecided, Append, Replace, Restart, Refuse };

    // Keeps a reference to the settings and does not own fd, so both must stay valid for the whole
    // attempt. An offset of 0 means a fresh download.
    Attempt(int fd, int64_t offset, const TransferSettings& settings) : fd_(fd), offset_(offset), settings_(settings) {}

    CURLcode perform(CURL* easy, const std::string& url, const std::string& validator) {
        http::setWebAddress(easy, url.c_str(), kMaxRedirects);
        http::setTimeouts(easy, settings_.idleTimeout, settings_.totalTimeout);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Attempt::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Attempt::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        // Progress must be switched on, or curl never calls onTick and a stalled transfer could
        // not be cancelled.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Attempt::onTick);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        // Range is written by hand: curl's own resume fails the transfer when the server sends the
        // whole archive instead, where starting over is the right answer.
        CurlSlist headers;
        if (offset_ > 0) {
            headers.reset(curl_slist_append(nullptr, ("Range: bytes=" + std::to_string(offset_) + "-").c_str()));
            // If-Range makes the server send the whole archive with a 200 when its content no
            // longer matches the validator, so bytes of two versions are not joined.
            if (headers) curl_slist_append(headers.get(), ("If-Range: " + validator).c_str());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
        // Set before the transfer starts, because decide and expected query this handle from
        // inside the callbacks.
        easy_ = easy;
        CURLcode code = curl_easy_perform(easy);
        // The header list is freed when this method returns, so the handle must not keep a pointer
        // to it.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        if (verdict_ == Verdict::Undecided && code == CURLE_OK) decide();  // an answer without a body
        return code;
    }

    Verdict verdict() const { return verdict_; }
    long status() const { return status_; }
    // Counts from the start of the file. With offset 500 and 300 bytes written this is 800; after
    // a Replace the offset is 0 and the same 300 bytes give 300.
    int64_t received() const { return offset_ + written_; }
    int writeError() const { return writeError_; }
    // The validator this answer gives for the bytes now in the file.
    std::string etag() const { return etag_.starts_with("W/") ? std::string() : etag_; }
    const std::string& lastModified() const { return lastModified_; }

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* attempt = static_cast<Attempt*>(self);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // Each answer of a redirect chain starts over; the last one counts.
            attempt->etag_.clear();
            attempt->lastModified_.clear();
            attempt->contentRange_.clear();
        } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string name(line.substr(0, colon));
            std::string value = trimmed(line.substr(colon + 1));
            if (strcasecmp(name.c_str(), "ETag") == 0) attempt->etag_ = value;
            if (strcasecmp(name.c_str(), "Last-Modified") == 0) attempt->lastModified_ = value;
            if (strcasecmp(name.c_str(), "Content-Range") == 0) attempt->contentRange_ = value;
        }
        return size * count;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto* attempt = static_cast<Attempt*>(self);
        const size_t bytes = size * count;
        // By the first body byte the headers of the final answer are in, so status and
        // Content-Range can be judged, once for each attempt.
        if (attempt->verdict_ == Verdict::Undecided) attempt->decide();
        // Returning fewer bytes than were offered makes curl end with CURLE_WRITE_ERROR, so the
        // caller has to look at the verdict to see why.
        if (attempt->verdict_ != Verdict::Append && attempt->verdict_ != Verdict::Replace) return 0;  // stops the transfer
        if (!attempt->write(data, bytes)) return 0;
        if (attempt->settings_.progress) attempt->settings_.progress(attempt->received(), attempt->expected());
        return bytes;
    }

    static int onTick(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* attempt = static_cast<Attempt*>(self);
        // A non-zero return ends the transfer with CURLE_ABORTED_BY_CALLBACK. Without a cancelled
        // function it runs on.
        return attempt->settings_.cancelled && attempt->settings_.cancelled() ? 1 : 0;
    }

    void decide() {
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status_);
        if (offset_ == 0 || status_ == 200) {
            verdict_ = Verdict::Replace;  // a 200 is the whole archive: never append it to the part
        } else if (status_ == 206) {
            // A 206 is appended only if it starts exactly where the part ends; any other start
            // would leave a gap or an overlap.
            verdict_ = rangeStart(contentRange_) == offset_ ? Verdict::Append : Verdict::Restart;
        } else if (status_ == 416) {
            verdict_ = Verdict::Restart;
        } else {
            verdict_ = Verdict::Refuse;
        }
        if (verdict_ == Verdict::Replace) {
            // Zeroed so that writing begins at the start of the file and received() no longer
            // counts the discarded part.
            offset_ = 0;
            if (::ftruncate(fd_, 0) != 0) writeError_ = errno;
        }
    }

    int64_t expected() const {
        curl_off_t length = -1;
        curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // The length of a resumed answer covers only the rest: offset 500 and length 300 give a
        // total of 800. An unknown length gives 0.
        return length > 0 ? offset_ + length : 0;
    }

    bool write(const char* data, size_t size) {
        // Also catches a failed truncation in decide, before new bytes land on top of the old
        // ones.
        if (writeError_) return false;
        if (!writeFullyAt(fd_, data, size, static_cast<off_t>(offset_ + written_))) {
            writeError_ = errno;
            return false;
        }
        // Advanced only after the whole chunk is written, so received() does not count a chunk
        // that failed half way.
        written_ += static_cast<int64_t>(size);
        return true;
    }

    int fd_;
    // Where this answer's first byte goes in the file; decide sets it to 0 for a Replace.
    int64_t offset_;
    const TransferSettings& settings_;
    CURL* easy_ = nullptr;
    Verdict verdict_ = Verdict::Undecided;
    long status_ = 0;
    int64_t written_ = 0;
    int writeError_ = 0;
    std::string etag_, lastModified_, contentRange_;
};

// Keeps the bytes for a later start when the server gave a way to check them; else drops the file.
void keepForResume(int fd, const std::string& path, const ResumeState& state) {
    // All three must hold: some bytes, a validator to check them with, and a trailer that could be
    // written. A part without these could not be continued, so it is deleted.
    if (state.bytes > 0 && !state.validator().empty() && writeResumeTrailer(fd, state)) return;
    ::unlink(path.c_str());
}

std::string fileWriteFailure(int error) {
    if (auto reason = ioErrorReason(error)) return "下载的文件没法保存，因为" + *reason;
    return std::string("下载的文件没法保存（") + std::strerror(error) + "）";
}

}  // namespace

// On success the file holds just the archive. On failure or cancellation the received part is kept
// with its resume data if possible, and a later call with the same url and path continues from it.
TransferOutcome runPackTransfer(const std::string& url, const std::string& filePath, const TransferSettings& settings) {
    // A static local runs curl's global setup once per process, even when several threads arrive
    // together, and keeps its result for later calls.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    // Opened without O_TRUNC, because the file may hold a part from an earlier call.
    UniqueFd file(::open(filePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!file) return {TransferOutcome::Kind::Failed, 0, fileWriteFailure(errno)};
    CurlEasy easy(curl_easy_init());
    if (initialised != CURLE_OK || !easy) return {TransferOutcome::Kind::Failed, 0, http::describeTransferError(CURLE_OUT_OF_MEMORY, 0, settings.networkAvailable)};

    // Only the same address, with a validator, continues; anything else starts over.
    ResumeState state{url, "", "", 0};
    if (auto saved = readResumeTrailer(file.get()); saved && saved->url == url && !saved->validator().empty())
        state = *saved;
    // Must follow the reading of the trailer, since it cuts off everything beyond the archive
    // bytes. With nothing to resume, bytes is 0 and the file is emptied.
    if (::ftruncate(file.get(), state.bytes) != 0) return {TransferOutcome::Kind::Failed, 0, fileWriteFailure(errno)};

    for (int attempt = 1;; ++attempt) {
        Attempt run(file.get(), state.bytes, settings);
        CURLcode code = run.perform(easy.get(), url, state.validator());
        const bool wrote = run.verdict() == Attempt::Verdict::Append || run.verdict() == Attempt::Verdict::Replace;
        if (wrote) {
            // A 206 may come without validators, and then the saved ones still describe the part.
            // After a Replace the old ones must go even if the new are empty, since the bytes they
            // described are gone.
            if (run.verdict() == Attempt::Verdict::Replace || !run.etag().empty() || !run.lastModified().empty()) {
                state.etag = run.etag();
                state.lastModified = run.lastModified();
            }
            // Updated before the outcome is known, so a transfer that breaks off keeps what it has
            // just received.
            state.bytes = run.received();
        }
        if (run.verdict() == Attempt::Verdict::Restart && attempt < kMaxAttempts) {
            // Dropping the offset and the validators makes the next Attempt ask for the whole
            // archive, without a Range header.
            state = {url, "", "", 0};
            if (::ftruncate(file.get(), 0) != 0) return {TransferOutcome::Kind::Failed, 0, fileWriteFailure(errno)};
            easy.reset(curl_easy_init());
            if (!easy) return {TransferOutcome::Kind::Failed, 0, http::describeTransferError(CURLE_OUT_OF_MEMORY, 0, settings.networkAvailable)};
            continue;
        }
        // Tested before the success check: if truncation fails on an answer without a body, curl
        // still reports CURLE_OK.
        if (run.writeError()) {
            keepForResume(file.get(), filePath, state);
            return {TransferOutcome::Kind::Failed, state.bytes, fileWriteFailure(run.writeError())};
        }
        if (code == CURLE_OK && wrote) return {TransferOutcome::Kind::Completed, state.bytes, ""};
        if (code == CURLE_ABORTED_BY_CALLBACK) {
            keepForResume(file.get(), filePath, state);
            return {TransferOutcome::Kind::Cancelled, state.bytes, ""};
        }
        // The verdict is tested rather than the curl code, which is CURLE_WRITE_ERROR for a
        // refusal with a body and CURLE_OK for one without.
        if (run.verdict() == Attempt::Verdict::Refuse || run.verdict() == Attempt::Verdict::Restart) {
            // The part already here is still good; the server just would not continue it now.
            keepForResume(file.get(), filePath, state);
            return {TransferOutcome::Kind::Failed, state.bytes, "服务器返回 HTTP " + std::to_string(run.status())};
        }
        long osErrno = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &osErrno);
        // If the connection failed before any body arrived, state is unchanged, so the earlier
        // part and its validators are stored again.
        keepForResume(file.get(), filePath, state);
        return {TransferOutcome::Kind::Failed, state.bytes, http::describeTransferError(code, osErrno, settings.networkAvailable)};
    }
}

}  // namespace kiv
