/*
 * Copies chosen books into a folder, builds the scripts that tell the page about them or about a
 * chosen path, and writes exported bytes to a file. importFiles makes the entries that
 * filesPickedScript turns into JSON. A failed export comes back as text from writeFailure, while a
 * failed copy shows only as an entry without a digest.
 */
#include "files/file_exchange_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "bridge/kiv_bridge.h"
#include "common/file_name_text.h"
#include "common/io_error_text.h"
#include "common/sha256_file.h"
#include "common/unique_fd.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

std::string writeFailure(const std::string& path, int error) {
    const std::string prefix = "未能存储文件“" + fs::path(path).filename().string() + "”";
    if (auto reason = ioErrorReason(error)) return prefix + "，因为" + *reason + "。";
    return prefix + "。（" + std::strerror(error) + "）";
}

}  // namespace

int64_t secondsSince1970() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::vector<ImportEntry> importFiles(const std::vector<std::string>& paths, const std::string& folder,
                                     int64_t seconds) {
    // A folder that cannot be created is not reported here: the copies into it fail instead, and
    // their entries go out without a digest.
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    std::vector<ImportEntry> entries;
    for (size_t index = 0; index < paths.size(); ++index) {
        // The copy is named by the text the page gets, so that its address serves it.
        const std::string name = fileNameText(fs::path(paths[index]).filename().string());
        // The index keeps equal names from different folders apart within one call: a.txt chosen
        // twice at second 1000 gives 1000-0-a.txt and 1000-1-a.txt.
        const std::string stored = std::to_string(seconds) + "-" + std::to_string(index) + "-" + name;
        const fs::path copy = fs::path(folder) / stored;
        ImportEntry entry{name, "/import/" + stored};
        std::error_code copyError;
        if (fs::copy_file(paths[index], copy, fs::copy_options::none, copyError)) {
            entry.sha256 = sha256OfFile(copy);
            entry.size = static_cast<int64_t>(fs::file_size(copy, copyError));
            // When file_size fails it returns the largest unsigned value, which the cast turns
            // into -1. Dropping the digest keeps that out of the script, since filesPickedScript
            // sends a size only beside a digest.
            if (copyError) entry.sha256.reset();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string filesPickedScript(const std::vector<ImportEntry>& entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : entries) {
        nlohmann::json item = {{"name", entry.name}, {"url", entry.url}};
        if (entry.sha256) {
            item["sha256"] = *entry.sha256;
            item["size"] = entry.size;
        }
        list.push_back(std::move(item));
    }
    return "KivNative && KivNative.onFilesPicked && KivNative.onFilesPicked(" + jsLiteral(list) + ")";
}

std::string pathPickedScript(const std::string& kind, const std::string& path) {
    return "KivNative && KivNative.onPathPicked && KivNative.onPathPicked(" + jsString(kind) + ", " + jsString(path) +
           ")";
}

std::optional<std::string> writeExportedFile(const std::string& path, const std::string& bytes) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file) return writeFailure(path, errno);
    size_t done = 0;
    // write may take fewer bytes than offered, so done advances by what it took: if 4 of 10 go
    // out, the next call offers the last 6. After EINTR the same range is offered again.
    while (done < bytes.size()) {
        ssize_t written = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return writeFailure(path, errno);
        done += static_cast<size_t>(written);
    }
    // Some file systems report a failed write only when the file is closed.
    if (::close(file.release()) != 0) return writeFailure(path, errno);
    return std::nullopt;
}

}  // namespace kiv
