/*
 * Answers one GET request with a file from one of two root folders. The target is turned into a
 * path, the file is opened and measured, and only then can a Range header be resolved against its
 * size; the head goes out next, then the bytes straight from the open descriptor. A range that
 * cannot be used falls back to the whole file, and a path or file that is refused gives the 404
 * answer. No state is shared between requests.
 */
#include "server/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <utility>

#include "common/paths.h"
#include "common/url.h"
#include "common/unique_fd.h"
#include "server/request_text.h"
#include "server/response_writer.h"
#include "server/utf8.h"

namespace kiv::http {
namespace {

constexpr std::string_view kImportPrefix = "/import/";

// Compares whole segments: "/a/../b" and "/a/.." are caught, while a name such as "a..b" is
// allowed.
bool hasDotDotSegment(std::string_view path) {
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        if (path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start) == "..")
            return true;
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

void sendNotFound(int socket) { sendStaticText(socket, "404 Not Found", "not found"); }

}  // namespace

std::optional<std::string> filePathFor(std::string_view target, const ServeConfig& config) {
    // The query is cut before decoding, so an escaped "%3F" stays part of the file name:
    // "/a%3Fb?x=1" names "/a?b".
    target = target.substr(0, target.find('?'));
    // A target that cannot be decoded is looked up literally, as it was sent.
    std::string path = decodedPath(target).value_or(std::string(target));
    if (path == "/") path = "/index.html";
    // Must come after decoding, since "%2e%2e" turns into ".." only there.
    if (hasDotDotSegment(path)) return std::nullopt;
    // A decoded NUL would cut the name short at the system call and open another file.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    if (path.starts_with(kImportPrefix)) return paths::join(config.importRoot, path.substr(kImportPrefix.size()));
    return paths::join(config.webRoot, path);
}

std::optional<ByteRange> parseRange(std::string_view headerLine, int64_t total) {
    size_t equals = headerLine.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view spec = trimSpacesAndTabs(headerLine.substr(equals + 1));
    size_t dash = spec.find('-');
    // A second dash means a list such as "0-1,4-5", which is not served in parts.
    if (dash == std::string_view::npos || spec.find('-', dash + 1) != std::string_view::npos) return std::nullopt;
    std::string_view first = spec.substr(0, dash);
    std::string_view second = spec.substr(dash + 1);

    if (auto start = parseDecimal(first)) {
        // An open end runs to the last byte: with total 1000, "500-" gives last 999 and the range
        // 500 to 1000, end exclusive. "900-2000" is clamped to the same last byte.
        int64_t last = parseDecimal(second).value_or(total - 1);
        if (last > total - 1) last = total - 1;
        if (last >= *start && *start < total) return ByteRange{*start, last + 1};
        return std::nullopt;
    }
    if (!first.empty()) return std::nullopt;
    auto suffix = parseDecimal(second);
    if (!suffix) return std::nullopt;
    // Without a first number the second counts from the end: with total 1000, "-200" starts at
    // 800, and "-5000" covers the whole file.
    int64_t start = *suffix >= total ? 0 : total - *suffix;
    // Fails for "-0" and for an empty file, where no byte could be sent.
    if (start < total) return ByteRange{start, total};
    return std::nullopt;
}

std::string_view contentTypeFor(std::string_view fileName) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "application/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"woff", "font/woff2"},
        {"woff2", "font/woff2"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"txt", "text/plain; charset=utf-8"},
        {"icns", "image/x-icns"},
    }};
    // The folders go first, so a dot in a folder name is not taken for the start of an extension.
    size_t slash = fileName.rfind('/');
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    size_t dot = fileName.rfind('.');
    std::string extension;
    if (dot != std::string_view::npos) {
        for (char c : fileName.substr(dot + 1)) extension.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    for (const auto& [known, type] : kTypes) {
        if (extension == known) return type;
    }
    return "application/octet-stream";
}

std::optional<std::string> decodedPath(std::string_view target) {
    auto decoded = percentDecode(target);
    // Checked on the decoded bytes, because plain ASCII such as "%FF" can decode to invalid UTF-8.
    if (!decoded || !isValidUtf8(*decoded)) return std::nullopt;
    return decoded;
}

void respond(int socket, std::string_view request, const ServeConfig& config) {
    auto parts = splitAtSpaces(requestLine(request));
    if (parts.size() < 2 || parts[0] != "GET") return;

    auto path = filePathFor(parts[1], config);
    if (!path) return sendNotFound(socket);
    // Non-blocking so that a FIFO planted in a served folder cannot stall the worker.
    UniqueFd file(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    // Asking the open descriptor rather than the path again ties type and size to the very file
    // that is sent. Folders can be opened for reading too, and are turned away here.
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return sendNotFound(socket);

    const int64_t total = info.st_size;
    std::optional<ByteRange> range;
    if (auto rangeLine = findHeaderLine(request, "range:")) range = parseRange(*rangeLine, total);

    std::string_view type = contentTypeFor(*path);
    std::string head = range ? staticHead("206 Partial Content", type, range->end - range->start,
                                          ContentRange{range->start, range->end, total})
                             : staticHead("200 OK", type, total);
    int64_t offset = range ? range->start : 0;
    int64_t length = range ? range->end - range->start : total;
    // With an empty file no body follows, so the head must not be held back waiting for one.
    if (!sendAll(socket, head, length > 0)) return;
    sendFileRange(socket, file.get(), offset, length);
}

}  // namespace kiv::http
