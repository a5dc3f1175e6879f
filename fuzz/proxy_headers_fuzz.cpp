// The proxy request: the page's header lines filtered, the "h" parameter (Base64 of a JSON object
// of header fields) decoded and applied. The first byte chooses how the rest is used: as a whole
// request text, or as the decoded "h" value of an otherwise fixed request.
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/url.h"
#include "fuzz_check.h"
#include "server/proxy_request.h"

using namespace kiv;

namespace {

std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

bool isToken(std::string_view name) {
    static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || kSymbols.find(static_cast<char>(c)) != std::string_view::npos;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string request;
    if (data[0] & 1) {
        request = "POST /__kiv_proxy?url=https%3A%2F%2Fbooks.example%2Fopds&h=" +
                  percentEncode(base64(rest), CharSet("-._~")) +
                  " HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nCookie: kernel=1\r\nX-Page: yes\r\n\r\n";
    } else {
        request = std::string(rest);
    }

    auto built = http::buildProxyRequest(request, "body");
    if (!built) return 0;
    static constexpr std::array<std::string_view, 7> kMethods = {"GET",    "POST",  "PUT",    "HEAD",
                                                                 "DELETE", "PATCH", "OPTIONS"};
    FUZZ_CHECK(std::find(kMethods.begin(), kMethods.end(), built->method) != kMethods.end());
    auto target = parseUrlStrict(built->url);
    FUZZ_CHECK(target.has_value() && !target->host.empty());
    FUZZ_CHECK(built->headers.find("User-Agent") != nullptr);
    for (const auto& field : built->headers.fields()) {
        FUZZ_CHECK(isToken(field.name));
        FUZZ_CHECK(field.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    }
    // The page's own Cookie line never leaves for a site; only "h" may name one.
    if (data[0] & 1) {
        const auto* cookie = built->headers.find("Cookie");
        FUZZ_CHECK(!cookie || cookie->value != "kernel=1" || rest.find("kernel=1") != std::string_view::npos);
    }
    return 0;
}
