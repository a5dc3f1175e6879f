#include "speech/voice_import.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/log.h"
#include "common/paths.h"
#include "speech/model_files.h"

namespace kiv::speech {
namespace {

namespace fs = std::filesystem;

const char* const kInvalidZip = "解压失败：请确认是有效的 zip 语音包";

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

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

// True when the path, taken inside the folder, stays inside it: relative, without "..".
bool staysInside(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    for (const auto& part : fs::path(path))
        if (part == "..") return false;
    return true;
}

// A symbolic link's target, read from the folder of the link, must stay inside too.
bool linkStaysInside(const std::string& entryPath, const std::string& linkTarget) {
    if (linkTarget.empty() || linkTarget.front() == '/') return false;
    fs::path resolved = (fs::path(entryPath).parent_path() / linkTarget).lexically_normal();
    return !resolved.empty() && *resolved.begin() != ".." && staysInside(resolved.string());
}

int copyData(archive* in, archive* out) {
    const void* block;
    size_t size;
    la_int64_t offset;
    for (;;) {
        int r = archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF) return ARCHIVE_OK;
        if (r < ARCHIVE_OK) return r;
        if (archive_write_data_block(out, block, size, offset) < ARCHIVE_OK) return ARCHIVE_WARN;
    }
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

    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), zipPath.c_str(), 64 * 1024) != ARCHIVE_OK) return {false, kInvalidZip};
    archive_entry* entry = nullptr;
    // Judged before anything is created, as unzip fails on a file that is not a zip.
    int status = archive_read_next_header(reader.get(), &entry);
    if (status < ARCHIVE_WARN) return {false, kInvalidZip};

    fs::create_directories(voicesDir(), ec);
    // Canonical, so no folder on the way is a link and the secure-symlink check passes on it.
    std::string voices = fs::weakly_canonical(voicesDir(), ec).string();
    std::string target = createTarget(voices, now);
    if (target.empty()) return {false, kInvalidZip};

    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_TIME);
    bool failed = false;
    for (; status == ARCHIVE_OK || status == ARCHIVE_WARN; status = archive_read_next_header(reader.get(), &entry)) {
        std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        const char* symlink = archive_entry_symlink(entry);
        bool refused = !staysInside(name) || (symlink && !linkStaysInside(name, symlink));
        if (refused) {
            logLine("[KivTts] 跳过语音包中越出目标文件夹的条目: " + name);
            continue;
        }
        archive_entry_set_pathname(entry, paths::join(target, name).c_str());
        int header = archive_write_header(writer.get(), entry);
        if (header < ARCHIVE_WARN) {
            // The secure checks refused it (a path through a link, say): skipped like the others.
            logLine("[KivTts] 跳过语音包条目 " + name + ": " + archive_error_string(writer.get()));
            continue;
        }
        if (archive_entry_size(entry) > 0 && copyData(reader.get(), writer.get()) < ARCHIVE_WARN) {
            failed = true;
            break;
        }
        archive_write_finish_entry(writer.get());
    }
    if (failed || status != ARCHIVE_EOF) {
        writer.reset();
        fs::remove_all(target, ec);
        return {false, kInvalidZip};
    }
    archive_write_close(writer.get());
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
