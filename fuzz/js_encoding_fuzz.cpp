// jsString and jsLiteral: whatever goes in, the script text is valid UTF-8; a string that JSON can
// hold, and any JSON value, read back as themselves.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/kiv_bridge.h"
#include "fuzz_check.h"
#include "server/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    std::string literal = kiv::jsString(text);
    FUZZ_CHECK(kiv::http::isValidUtf8(literal));
    if (kiv::http::isValidUtf8(text)) {
        auto back = nlohmann::json::parse(literal, nullptr, false);
        FUZZ_CHECK(back.is_string() && back.get<std::string>() == text);
    }

    auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_discarded()) {
        std::string script = kiv::jsLiteral(value);
        FUZZ_CHECK(kiv::http::isValidUtf8(script));
        FUZZ_CHECK(nlohmann::json::parse(script, nullptr, false) == value);
    }
    std::string asString = kiv::jsLiteral(nlohmann::json(text));
    FUZZ_CHECK(kiv::http::isValidUtf8(asString));
    return 0;
}
