/*
 * Turns Base64 text into bytes and back. Decoding looks each character up in a table built at
 * compile time and refuses the whole text at the first character outside the alphabet; encoding is
 * left to OpenSSL, slice by slice.
 */
#include "common/base64.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace kiv {
namespace {

constexpr int kInvalid = -1;

// Indexed by byte value, so the 256 entries cover any character and the decoder needs no range
// check.
constexpr std::array<int, 256> makeAlphabet() {
    std::array<int, 256> values{};
    values.fill(kInvalid);
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    return values;
}

constexpr std::array<int, 256> kValues = makeAlphabet();

}  // namespace

std::optional<std::string> decodeBase64Strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    // A non-empty text has at least four characters here, so looking at the last but one stays in
    // range.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    const size_t dataChars = text.size() - padding;
    // Collects six bits per character and gives out a byte once eight are there. "TWE=" has three
    // data characters, 18 bits: "M" leaves after the second, "a" after the third, and two bits
    // stay unused. Older bits shift out of the top harmlessly, as only the low ones are read.
    uint32_t bits = 0;
    int pending = 0;
    for (size_t i = 0; i < dataChars; ++i) {
        int value = kValues[static_cast<unsigned char>(text[i])];
        if (value == kInvalid) return std::nullopt;  // also an "=" before the end
        bits = (bits << 6) | static_cast<uint32_t>(value);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<char>((bits >> pending) & 0xFF));
        }
    }
    return out;
}

std::string encodeBase64(std::string_view bytes) {
    std::string out;
    // EVP_EncodeBlock writes whole groups and a terminating NUL; taken in slices so that the
    // int lengths it speaks never overflow on a large file.
    constexpr size_t kSlice = 3 * 1024 * 1024;
    out.resize((bytes.size() + 2) / 3 * 4 + 1);
    size_t written = 0;
    // The slice length is a multiple of three, so only the last slice can end in padding and the
    // joined pieces read as one encoding.
    for (size_t at = 0; at < bytes.size(); at += kSlice) {
        size_t n = std::min(kSlice, bytes.size() - at);
        written += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                       reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                                       static_cast<int>(n)));
    }
    out.resize(written);
    return out;
}

}  // namespace kiv
