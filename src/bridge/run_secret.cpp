#include "bridge/run_secret.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <cstdlib>

#include "common/log.h"

namespace kiv {

const std::string& bridgeRunSecret() {
    static const std::string secret = [] {
        std::array<unsigned char, 32> bytes{};
        if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
            logLine("[KivBridge] 系统随机数不可用，无法生成桥接凭据");
            std::abort();
        }
        static constexpr char kHex[] = "0123456789abcdef";
        std::string text;
        for (unsigned char byte : bytes) {
            text.push_back(kHex[byte >> 4]);
            text.push_back(kHex[byte & 0xf]);
        }
        return text;
    }();
    return secret;
}

bool isBridgeRunSecret(std::string_view candidate) {
    const std::string& secret = bridgeRunSecret();
    return candidate.size() == secret.size() && CRYPTO_memcmp(candidate.data(), secret.data(), secret.size()) == 0;
}

}  // namespace kiv
