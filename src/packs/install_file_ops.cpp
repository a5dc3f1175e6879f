/*
 * Supplies the file operations an install runs on, each reporting 0 or an error value instead of
 * throwing. Callers reach them through the InstallFileOps table, so other functions can take their
 * place.
 */
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/files.h"
#include "packs/pack_install.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

int renamePath(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno; }

int copyFolder(const std::string& from, const std::string& to) {
    std::error_code ec;
    // Links are copied as links, not followed. Without an overwrite option, a file already at the
    // target is an error.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return ec.value();
}

int removePath(const std::string& path) {
    std::error_code ec;
    // A path that does not exist counts as removed and gives 0.
    fs::remove_all(path, ec);
    return ec.value();
}

int writeAtomically(const std::string& path, const std::string& content) {
    std::error_code error;
    return files::writeAtomic(path, content, &error) ? 0 : error.value();
}

}  // namespace

const InstallFileOps& InstallFileOps::real() {
    static const InstallFileOps ops{renamePath, copyFolder, removePath, writeAtomically};
    return ops;
}

}  // namespace kiv
