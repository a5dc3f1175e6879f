// What the user configured for the packs: download addresses, the manifest address and the
// pack server's access code.
#include <glib.h>
#include <unistd.h>

#include "common/files.h"
#include "common/paths.h"
#include "common/settings.h"
#include "packs/cloud_manifest.h"
#include "packs/kiv_assets.h"
#include "packs/manifest_url.h"
#include "common/trim.h"

namespace kiv::KivAssets {

// An address that was never set reads as an empty string.
std::string url(const Pack& pack) { return Settings::shared().get(pack.urlKey).value_or(""); }

// Blank text removes the key instead of storing an empty address, so url goes back to its unset
// answer.
void setURL(const std::string& url, const Pack& pack) {
    std::string trimmed = trimWhitespace(url);
    if (trimmed.empty())
        Settings::shared().remove(pack.urlKey);
    else
        Settings::shared().set(pack.urlKey, trimmed);
}

// Clearing the address makes manifestURL return the built-in default again.
void setManifestURL(const std::string& text) {
    std::string trimmed = trimWhitespace(text);
    if (trimmed.empty())
        Settings::shared().remove("assetManifestURL");
    else
        Settings::shared().set("assetManifestURL", trimmed);
}

void setAccessCode(const std::string& text) {
    const std::string code = trimWhitespace(text);
    const std::string path = paths::join(externalRoot(), ".credential");
    // Blank text deletes the file, and accessCode then returns an empty string.
    if (code.empty()) {
        ::unlink(path.c_str());
        return;
    }
    // Mode 0600 lets only the owning user read or write the code.
    files::writeAtomic(path, code, nullptr, 0600);
}

std::string manifestURL() {
    // Trimmed on reading as well, so a stored value of nothing but spaces counts as unset.
    std::string saved = trimWhitespace(Settings::shared().get("assetManifestURL").value_or(""));
    return saved.empty() ? std::string(defaultManifestURL) : saved;
}

// False only when nothing is saved and the build's default address is empty.
bool isConfigured() { return !manifestURL().empty(); }

std::string accessCode() {
    auto text = files::read(paths::join(externalRoot(), ".credential"));
    // Text that is not valid UTF-8 counts as no code. codeHint depends on this, because it counts
    // and steps by characters.
    if (!text || !g_utf8_validate_len(text->data(), text->size(), nullptr)) return "";
    return trimWhitespace(*text);
}

std::string codeHint() {
    std::string code = accessCode();
    glong length = g_utf8_strlen(code.c_str(), static_cast<gssize>(code.size()));
    if (length == 0) return "";
    // A code of up to four characters is shown as stars only, one for each character. A longer one
    // shows its last four: "abcdefgh" gives "****efgh".
    if (length <= 4) return std::string(static_cast<size_t>(length), '*');
    const char* lastFour = g_utf8_offset_to_pointer(code.c_str(), length - 4);
    return "****" + std::string(lastFour, code.c_str() + code.size());
}

}  // namespace kiv::KivAssets
