// The Range header of static answers. Input: eight bytes for the file's size, then the header line.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_check.h"
#include "server/static_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint64_t raw = 0;
    std::memcpy(&raw, data, 8);
    // Sizes a file can have: small ones often, any non-negative one sometimes.
    int64_t total = (raw & 1) ? static_cast<int64_t>(raw >> 1) : static_cast<int64_t>((raw >> 1) % 4096);
    std::string_view line(reinterpret_cast<const char*>(data) + 8, size - 8);
    if (auto range = kiv::http::parseRange(line, total)) {
        FUZZ_CHECK(range->start >= 0);
        FUZZ_CHECK(range->start < range->end);
        FUZZ_CHECK(range->end <= total);
    }
    return 0;
}
