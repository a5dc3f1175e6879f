#include "common/paths.h"

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace kiv::paths {
namespace {

std::mutex overrideMutex;
std::string appDataOverride;
std::string resourcesOverride;

// GLib fills its cache of the user's folders on the first call, under a lock of its own that
// ThreadSanitizer cannot see; a worker asking first and the main thread reading after would be
// reported as a race. Copies made once under a C++ static guard keep the hand-over visible;
// never destroyed, since work left running at exit may still ask.
struct UserFolders {
    std::string data, config, home, downloads, temp;
};

const UserFolders& userFolders() {
    static const UserFolders* folders = [] {
        auto text = [](const char* s) { return std::string(s ? s : ""); };
        return new UserFolders{text(g_get_user_data_dir()), text(g_get_user_config_dir()), text(g_get_home_dir()),
                               text(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)), text(g_get_tmp_dir())};
    }();
    return *folders;
}

}  // namespace

std::string executableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

std::string join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    size_t end = a.size();
    while (end > 0 && a[end - 1] == '/') --end;
    size_t start = 0;
    while (start < b.size() && b[start] == '/') ++start;
    return a.substr(0, end) + "/" + b.substr(start);
}

std::string appDataDir() {
    std::string dir;
    {
        std::lock_guard lock(overrideMutex);
        dir = appDataOverride;
    }
    if (dir.empty()) {
        const UserFolders& folders = userFolders();
        dir = join(folders.data.empty() ? folders.temp : folders.data, "VadIruzoz");
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::string resourcesDir() {
    {
        std::lock_guard lock(overrideMutex);
        if (!resourcesOverride.empty()) return resourcesOverride;
    }
    static const std::string resolved = [] {
        std::string exeDir = executableDir();
        std::error_code ec;
        auto share = std::filesystem::weakly_canonical(std::filesystem::path(exeDir) / ".." / "share" / "lanjuan", ec);
        if (!ec && std::filesystem::is_directory(share, ec)) return share.string();
        return exeDir;
    }();
    return resolved;
}

std::string homeDir() { return userFolders().home; }

std::string downloadsDir() {
    const UserFolders& folders = userFolders();
    return folders.downloads.empty() ? folders.home : folders.downloads;
}

std::string tempDir() { return userFolders().temp; }

std::string settingsFile() { return join(join(userFolders().config, "VadIruzoz"), "settings.json"); }

std::string accountCookieJar() { return join(appDataDir(), ".account-cookies"); }

std::string importDir() { return join(appDataDir(), "import"); }

void overrideAppDataDir(std::string path) {
    std::lock_guard lock(overrideMutex);
    appDataOverride = std::move(path);
}

void overrideResourcesDir(std::string path) {
    std::lock_guard lock(overrideMutex);
    resourcesOverride = std::move(path);
}

}  // namespace kiv::paths
