#include "speech/voice_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "common/paths.h"
#include "common/zip_extract.h"
#include "speech/model_files.h"

namespace kiv::speech {
namespace {

namespace fs = std::filesystem;

const char* const kInvalidZip = "解压失败：请确认是有效的 zip 语音包";

// A fresh folder for this import; mkdir is the test, so two imports never share one.
std::string createTarget(const std::string& voices, std::time_t now) {
    std::string base = paths::join(voices, std::to_string(static_cast<long long>(now)));
    for (int suffix = 1; suffix < 1000; ++suffix) {
        std::string candidate = suffix == 1 ? base : base + "-" + std::to_string(suffix);
        if (::mkdir(candidate.c_str(), 0755) == 0) return candidate;
        if (errno != EEXIST) return {};
    }
    return {};
}

const std::pair<const char*, const char*> kDisplayNames[] = {
    {"zh_CN-huayan-medium", "花颜 · 中文女声（AI · 离线）"},
    {"zh_CN-huayan-x_low", "花颜 · 中文女声（AI · 极速）"},
    {"en_US-amy-medium", "Amy · 英文女声（AI · 离线）"},
    {"en_US-amy-low", "Amy · 英文女声（AI · 极速）"},
};

}  // namespace

std::string voicesDir() { return paths::join(paths::appDataDir(), "voices"); }

ImportResult importVoiceZip(const std::string& zipPath, std::time_t now) {
    std::error_code ec;
    if (zipPath.empty() || !fs::is_regular_file(zipPath, ec)) return {false, "请选择有效的 zip 语音包"};
    fs::create_directories(voicesDir(), ec);
    std::string target = createTarget(voicesDir(), now);
    if (target.empty()) return {false, kInvalidZip};
    // A zip that is damaged, or holds an entry that would land outside the folder, is refused
    // whole, and its folder goes with it: nothing half-unpacked is left for the page to list.
    if (zip::extractZip(zipPath, target)) {
        fs::remove_all(target, ec);
        return {false, kInvalidZip};
    }
    return {true, target};
}

nlohmann::json piperModelList(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    std::string dir = resolveModelsDir(folder);
    if (!dir.empty())
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    nlohmann::json list = nlohmann::json::array();
    for (const auto& name : names) {
        if (!name.ends_with(".onnx")) continue;
        std::string id = name.substr(0, name.size() - 5);
        std::string display = id;
        for (const auto& [key, value] : kDisplayNames)
            if (id == key) display = value;
        list.push_back({{"id", id}, {"name", display}});
    }
    return list;
}

}  // namespace kiv::speech
