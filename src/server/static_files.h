#pragma once
// Answers GET requests from the web root and the import folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/serve_job.h"

namespace kiv::http {

struct ByteRange {
    int64_t start;  // inclusive
    int64_t end;    // exclusive
};

// One byte range from a whole "Range:" header line, within 0..total; none for lists, malformed
// or unsatisfiable ranges (which get the full file, never 416).
std::optional<ByteRange> parseRange(std::string_view headerLine, int64_t total);

// The content type for a file name, by its lowercased extension.
std::string_view contentTypeFor(std::string_view fileName);

// A request path with its "%XX" escapes decoded; none when an escape is malformed or the result
// is not UTF-8.
std::optional<std::string> decodedPath(std::string_view target);

// The file a request target names, inside the web root or the import folder; none when the
// answer is 404 whatever the disk holds.
std::optional<std::string> filePathFor(std::string_view target, const ServeConfig& config);

// Writes at most one answer: nothing for methods other than GET, else the file, a range of it,
// or the 404 answer. The caller closes the connection.
void respond(int socket, std::string_view request, const ServeConfig& config);

}  // namespace kiv::http
