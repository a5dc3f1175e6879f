/*
 * Works from the end of the file backwards: the fixed-size footer gives the JSON's length, the
 * length gives where the JSON starts, and that start must equal the byte count stored inside it.
 * Both functions work on the caller's descriptor and leave it open. A trailer that fails a check
 * is reported as no state, with no reason given.
 */
#include "packs/resume_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/positioned_io.h"

namespace kiv {
namespace {

constexpr char kMagic[] = "KIVRESUM";
// The array's terminating NUL is not part of the marker.
constexpr size_t kMagicBytes = 8;
constexpr size_t kLengthDigits = 8;
constexpr size_t kFooterBytes = kLengthDigits + kMagicBytes;
// The state is a few hundred bytes; anything larger is not a trailer of ours.
constexpr size_t kMaxStateBytes = 64 * 1024;

}  // namespace

std::optional<ResumeState> readResumeTrailer(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < kFooterBytes) return std::nullopt;
    char footer[kFooterBytes];
    if (!readFullyAt(fd, footer, kFooterBytes, st.st_size - static_cast<off_t>(kFooterBytes))) return std::nullopt;
    if (std::memcmp(footer + kLengthDigits, kMagic, kMagicBytes) != 0) return std::nullopt;
    size_t length = 0;
    auto [end, error] = std::from_chars(footer, footer + kLengthDigits, length);
    // Stopping before the eighth character means a non-digit was among them, so "00000123" passes
    // as 123 and "123     " does not. The size limits come before the string is allocated.
    if (error != std::errc() || end != footer + kLengthDigits || length > kMaxStateBytes ||
        length + kFooterBytes > static_cast<size_t>(st.st_size))
        return std::nullopt;
    std::string text(length, '\0');
    // In a file of 1139 bytes with a length of 123, the JSON starts at 1139 - 16 - 123 = 1000, so
    // its "bytes" must be 1000.
    const off_t stateOffset = st.st_size - static_cast<off_t>(kFooterBytes + length);
    if (!readFullyAt(fd, text.data(), length, stateOffset)) return std::nullopt;
    // With exceptions off, bad JSON comes back as a value that is not an object. A missing key is
    // inserted as null and then fails its type check.
    auto state = nlohmann::json::parse(text, nullptr, false);
    if (!state.is_object() || !state["url"].is_string() || !state["etag"].is_string() ||
        !state["lastModified"].is_string() || !state["bytes"].is_number_integer())
        return std::nullopt;
    ResumeState out{state["url"], state["etag"], state["lastModified"], state["bytes"].get<int64_t>()};
    // The count must name exactly the data in front of the trailer.
    if (out.bytes != stateOffset) return std::nullopt;
    return out;
}

bool writeResumeTrailer(int fd, const ResumeState& state) {
    nlohmann::json json = {
        {"url", state.url}, {"etag", state.etag}, {"lastModified", state.lastModified}, {"bytes", state.bytes}};
    // Header text may not be valid UTF-8; replacing bad bytes keeps dump from throwing.
    std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > kMaxStateBytes) return false;
    char length[kLengthDigits + 1];
    std::snprintf(length, sizeof length, "%08zu", text.size());
    text.append(length, kLengthDigits).append(kMagic, kMagicBytes);
    // Cuts off anything past the counted data, so that the trailer ends the file, where the reader
    // looks for it.
    if (::ftruncate(fd, state.bytes) != 0) return false;
    return writeFullyAt(fd, text.data(), text.size(), state.bytes) && ::fsync(fd) == 0;
}

}  // namespace kiv
