/*
 * Makes readable UTF-8 from file name bytes by trying one encoding after another and keeping the
 * first that fits.
 */
#include "common/file_name_text.h"

#include <glib.h>

#include "common/glib_ptr.h"

namespace kiv {
namespace {

// Gives an empty string when the bytes do not fit the encoding. The caller can take that as
// failure, since an empty name is valid UTF-8 and has returned before.
std::string converted(const std::string& bytes, const char* from) {
    gsize written = 0;
    GCharPtr text(g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", from, nullptr, &written, nullptr));
    return text ? std::string(text.get(), written) : std::string();
}

}  // namespace

bool isUtf8(std::string_view bytes) { return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr); }

std::string fileNameText(const std::string& bytes) {
    if (isUtf8(bytes)) return bytes;
    gsize written = 0;
    GCharPtr named(g_filename_to_utf8(bytes.data(), static_cast<gssize>(bytes.size()), nullptr, &written, nullptr));
    if (named) return std::string(named.get(), written);
    if (std::string text = converted(bytes, "GB18030"); !text.empty()) return text;
    // Cannot fail, so every name ends up with some text.
    GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    return valid.get();
}

}  // namespace kiv
