// Request targets of static answers: the decoding of escapes and the file they name, which must
// lie inside the web root or the import folder.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "server/serve_job.h"
#include "server/static_files.h"
#include "server/utf8.h"

namespace {

bool hasSegment(std::string_view path, std::string_view segment) {
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        if (path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start) == segment)
            return true;
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view target(reinterpret_cast<const char*>(data), size);
    if (auto decoded = kiv::http::decodedPath(target)) FUZZ_CHECK(kiv::http::isValidUtf8(*decoded));

    static const kiv::http::ServeConfig config{.webRoot = "/srv/lanjuan/www", .importRoot = "/srv/data/import"};
    if (auto path = kiv::http::filePathFor(target, config)) {
        FUZZ_CHECK(path->starts_with(config.webRoot + "/") || path->starts_with(config.importRoot + "/"));
        FUZZ_CHECK(!hasSegment(*path, ".."));
        FUZZ_CHECK(path->find('\0') == std::string::npos);
    }
    return 0;
}
