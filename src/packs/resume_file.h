#pragma once
// The resume file of a pack download, ".resume-<pack id>.part" in externalRoot. While the
// download runs it holds the bytes received so far; when the download stops short (cancelled,
// or the connection dropped) a trailer is added after those bytes: the address, the validators
// the server gave (sent back as If-Range) and the byte count, as JSON, then the JSON's length in
// 8 decimal digits and the 8 characters "KIVRESUM". A file without a valid trailer is the
// remains of a process that ended mid-download and is started over.
#include <cstdint>
#include <optional>
#include <string>

namespace kiv {

struct ResumeState {
    std::string url;
    std::string etag;          // strong entity tag, or ""
    std::string lastModified;  // the Last-Modified text, or ""
    int64_t bytes = 0;

    // What If-Range carries; "" when the server gave nothing that can prove the file unchanged.
    std::string validator() const { return !etag.empty() ? etag : lastModified; }
};

// The trailer of the open file, when it has a valid one.
std::optional<ResumeState> readResumeTrailer(int fd);
// Appends the trailer after state.bytes bytes of data; false when the write failed.
bool writeResumeTrailer(int fd, const ResumeState& state);

}  // namespace kiv
