// The proxy's target: the repair of addresses written with raw text, encodeURL, and the query
// items of a proxy request.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/url.h"
#include "fuzz_check.h"
#include "server/proxy_url.h"

using namespace kiv;

namespace {

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    std::string encoded = http::encodeURL(text);
    if (isAscii(text)) FUZZ_CHECK(encoded == text);

    // What the proxy forwards reads strictly, and reads back as itself.
    if (auto url = http::makeURL(text)) {
        std::string written = url->text();
        auto again = parseUrlStrict(written);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->text() == written);
    }

    for (const auto& item : http::queryItems(text)) FUZZ_CHECK(item.name.size() <= text.size());
    (void)http::firstQueryItem(std::string(text), "url");
    return 0;
}
