/*
 * Answers where pack files live and which packs are present, from a fixed table and the disk.
 * Files are looked for in two roots, the external folder that downloads fill and the app's own
 * resources. Presence is judged by marker files and looked up afresh on each call, so the answers
 * follow installs and removals without any state to refresh. The size functions measure the
 * external folders and format the result.
 */
#include "packs/kiv_assets.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "common/decimal_text.h"
#include "common/paths.h"

namespace kiv::KivAssets {
namespace {

namespace fs = std::filesystem;

// Follows links, like the folder lookups of the engines that use these paths.
bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

const std::vector<Pack>& packs() {
    // Never destroyed: work on the blocking pool may still read it while the process exits.
    static const auto& table = *new const std::vector<Pack>{
        {"voice", "高级音色包", "AISHELL3 多音色 · Matcha 中文女声 · 梵辰 C · ZipVoice 声音克隆",
         {"aishell3", "matcha", "fanchen", "zipvoice"},
         {"aishell3/vits-aishell3.int8.onnx", "matcha/model-steps-3.onnx", "fanchen/vits-zh-hf-fanchen-C.onnx",
          "zipvoice/decoder.int8.onnx"},
         "约 490 MB", "assetURL.voice"},
        {"llm", "AI 模型包", "Qwen1.5 0.5B/1.8B 文本模型 + BGE 向量模型 + llama-server（全离线）", {"llm"},
         {"llm/bin/llama-server"}, "约 1.7 GB", "assetURL.llm"},
    };
    return table;
}

// The pointer goes into the table, which lives as long as the process, so callers may keep it. An
// unknown id gives null.
const Pack* pack(const std::string& id) {
    for (const Pack& p : packs())
        if (p.id == id) return &p;
    return nullptr;
}

std::string externalRoot() { return paths::join(paths::appDataDir(), "assets"); }

std::string bundleRoot() { return paths::resourcesDir(); }

std::optional<std::string> dir(const std::string& name) {
    // The order matters: a downloaded folder takes precedence over the one shipped with the app.
    for (const std::string& root : {externalRoot(), bundleRoot()}) {
        std::string candidate = paths::join(root, name);
        if (exists(candidate)) return candidate;
    }
    return std::nullopt;
}

// Checks only the folder that dir(name) chose. If the external folder lacks the required file the
// answer is none, without a second look in the resources.
std::optional<std::string> dir(const std::string& name, const std::string& requiring) {
    auto found = dir(name);
    if (found && exists(paths::join(*found, requiring))) return found;
    return std::nullopt;
}

// One marker in the resources is enough here, whereas isInstalled needs all of them.
bool isBuiltin(const Pack& pack) {
    std::string root = bundleRoot();
    for (const std::string& marker : pack.markers)
        if (exists(paths::join(root, marker))) return true;
    return false;
}

bool isInstalled(const Pack& pack) {
    std::string external = externalRoot();
    std::string bundle = bundleRoot();
    // Each marker may come from either root, so "voice" counts as installed with two of its four
    // markers downloaded and two shipped.
    for (const std::string& marker : pack.markers)
        if (!exists(paths::join(external, marker)) && !exists(paths::join(bundle, marker))) return false;
    return true;
}

std::vector<std::string> installedDirs(const Pack& pack) {
    std::string root = externalRoot();
    std::vector<std::string> present;
    for (const std::string& name : pack.dirs)
        if (exists(paths::join(root, name))) present.push_back(name);
    return present;
}

int64_t externalSize(const Pack& pack) {
    int64_t total = 0;
    std::string root = externalRoot();
    for (const std::string& name : pack.dirs) {
        std::string top = paths::join(root, name);
        if (!exists(top)) continue;
        std::error_code ec;
        fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec);
        // An error ends the walk of this folder and keeps what was added so far, so the total can
        // be too low but the call does not fail.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            struct stat st {};
            // lstat counts a link by its own size, not its target's. The entries of subfolders add
            // their own sizes too.
            if (::lstat(it->path().c_str(), &st) == 0) total += static_cast<int64_t>(st.st_size);
        }
    }
    return total;
}

std::string humanSize(int64_t bytes) {
    // Zero and negative sizes give an empty text, so an unknown size shows nothing.
    if (bytes <= 0) return "";
    double megabytes = static_cast<double>(bytes) / 1024 / 1024;
    // The units are steps of 1024: 1610612736 bytes are 1536 MB, which is shown as 1.5 GB with two
    // decimals.
    if (megabytes >= 1024) return fixedDecimal(megabytes / 1024, 2) + " GB";
    if (megabytes < 1) return "<1 MB";
    return fixedDecimal(megabytes, 0) + " MB";
}

}  // namespace kiv::KivAssets
