/*
 * Finds model files and formats numbers. pickOnnx tries the exact names first, then filters a
 * listing of the folder, then falls back to a default path; resolveModelsDir settles which folder
 * is read. The file system calls take an error_code, so an unreadable folder gives an empty
 * listing instead of an exception.
 */
#include "speech/model_files.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "common/paths.h"
#include "packs/kiv_assets.h"

namespace kiv::speech {
namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Only the file name is lower-cased, so the parts must be lower-case already; an empty part
// matches every name.
bool containsAny(const std::string& text, const std::vector<std::string>& parts) {
    return std::any_of(parts.begin(), parts.end(), [&](const std::string& p) { return text.find(p) != std::string::npos; });
}

}  // namespace

std::string pickOnnx(const std::string& folder, const std::vector<std::string>& prefer,
                     const std::vector<std::string>& match, const std::vector<std::string>& exclude) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& name : prefer)
        if (fs::exists(paths::join(folder, name), ec)) return paths::join(folder, name);

    std::vector<std::string> names;
    // An error ends the loop, and the names gathered so far still count.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.ends_with(".onnx")) continue;
        std::string lower = lowered(name);
        if (containsAny(lower, exclude)) continue;
        if (!match.empty() && !containsAny(lower, match)) continue;
        names.push_back(name);
    }
    // Directory order is unspecified; taking the smallest name in byte order keeps the choice
    // stable.
    if (!names.empty()) return paths::join(folder, *std::min_element(names.begin(), names.end()));
    return paths::join(folder, prefer.empty() ? std::string("model.int8.onnx") : prefer.front());
}

std::string resolveModelsDir(const std::string& pageFolder) {
    std::error_code ec;
    if (!pageFolder.empty() && std::filesystem::exists(pageFolder, ec)) return pageFolder;
    return KivAssets::dir("models").value_or("");
}

std::string threeDecimals(double value) {
    char buffer[64];
    // A positive value with more than 60 digits before the point does not fit the 64 characters
    // and gives "0.000".
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return error == std::errc() ? std::string(buffer, end) : std::string("0.000");
}

}  // namespace kiv::speech
