/*
 * Picks the folder that downloads go to and turns a suggested name into a usable file name.
 * sanitize limits characters first, then has cutToBytes apply the byte limit.
 */
#include "files/browser_window_helper.h"

#include <filesystem>
#include <string_view>

#include "common/paths.h"
#include "common/settings.h"

namespace kiv::BrowserWindowHelper {
namespace {

constexpr size_t kMaxCharacters = 180;
constexpr std::string_view kReplaced = "/\\?%*:\"|<>";

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string downloadDir() {
    if (auto chosen = Settings::shared().get(kDownloadDirKey); chosen && !chosen->empty()) {
        std::error_code error;
        if (std::filesystem::is_directory(*chosen, error)) return *chosen;
    }
    return paths::join(paths::downloadsDir(), "岚卷");
}

std::string sanitize(const std::string& name) {
    std::string out;
    size_t characters = 0;
    for (char c : name) {
        // Only a byte that starts a character counts, so the break never splits one. 180
        // three-byte characters pass as 540 bytes, which cutToBytes then cuts to 255.
        if (!continuationByte(c) && ++characters > kMaxCharacters) break;
        out.push_back(kReplaced.find(c) == std::string_view::npos ? c : '_');
    }
    out = cutToBytes(std::move(out), kMaxFileNameBytes);
    if (out.empty() || out == "." || out == "..") return "download.bin";
    return out;
}

std::string cutToBytes(std::string text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[cut] is the first byte dropped: with two three-byte characters and a limit of 4, cut
    // steps back to 3.
    size_t cut = maxBytes;
    while (cut > 0 && continuationByte(text[cut])) --cut;
    text.resize(cut);
    return text;
}

}  // namespace kiv::BrowserWindowHelper
