#include "bridge/run_secret.h"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "common/log.h"

namespace kiv {

const std::string& bridgeRunSecret() {
    static const std::string secret = [] {
        // The kernel's generator rather than OpenSSL's: OpenSSL would keep generator state for
        // the work-pool thread that asks first, for as long as that thread lives.
        std::array<unsigned char, 32> bytes{};
        for (size_t filled = 0; filled < bytes.size();) {
            ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                logLine("[KivBridge] 系统随机数不可用，无法生成桥接凭据");
                std::abort();
            }
            filled += static_cast<size_t>(got);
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
