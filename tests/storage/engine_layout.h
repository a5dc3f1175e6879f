#pragma once
// A fresh application data folder with the web engine's site data laid out as WebKitGTK writes
// it, for the storage tests. The byte layout of the origin files and the service worker folder
// names were taken from a real WebKitGTK profile.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "common/paths.h"
#include "common/settings.h"
#include "platform/site_data.h"
#include "storage/kiv_storage.h"
#include "support/test_support.h"

namespace kiv {

// Readable origins in test failures.
inline void PrintTo(const Origin& origin, std::ostream* out) {
    *out << origin.scheme << "://" << origin.host << " port " << origin.port;
}

}  // namespace kiv

namespace kiv::test {

// The engine's origin file: the top-level origin, then the framed one (the same for a site's own).
inline std::string originFileBytes(const std::string& scheme, const std::string& host, std::optional<uint16_t> port) {
    auto text = [](std::string& out, const std::string& value) {
        uint32_t n = static_cast<uint32_t>(value.size());
        for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
        out += '\x01';
        out += value;
    };
    std::string one;
    text(one, scheme);
    text(one, host);
    if (port) {
        one += '\x01';
        one += static_cast<char>(*port & 0xff);
        one += static_cast<char>(*port >> 8);
    } else {
        one += '\x00';
    }
    return one + one;
}

// Salt of a real profile's service worker scripts and the folder names it gives these origins.
inline const std::string kScriptSalt("\x63\x01\x92\xe1\xf8\x1d\x40\xb6", 8);
inline const char* scriptFolderFor(const std::string& originText) {
    if (originText == "http://127.0.0.1:49597") return "5ZhmuNqyUkUyfF6DRaS4HRcQBAwCVi2qFyNx74Vevuc";
    if (originText == "http://127.0.0.1:49612") return "2QvfZKRCkn6ykvDREMNcRJu_jBinn9RU4UziTRnfbok";
    if (originText == "https://books.example") return "r6ZyRomFDAHhdFHsXD76jE9EGgOIJ5RlAFhPw8TMsBc";
    ADD_FAILURE() << "no known script folder for " << originText;
    return "unknown";
}

class EngineLayout : public ::testing::Test {
protected:
    void SetUp() override { paths::overrideAppDataDir(appData_.path()); }
    void TearDown() override { paths::overrideAppDataDir(""); }

    std::string appData() const { return appData_.path(); }
    std::string dataDir() const { return platform::siteDataFolders().data; }
    std::string cacheDir() const { return platform::siteDataFolders().cache; }
    std::string put(const std::string& path, size_t bytes) const {
        return appData_.write(relative(path), std::string(bytes, 'x'));
    }
    std::string putText(const std::string& path, const std::string& content) const {
        return appData_.write(relative(path), content);
    }

    // data/storage/<name>/<name>/origin
    std::string addOriginFolder(const std::string& name, const std::string& scheme, const std::string& host,
                                std::optional<uint16_t> port) const {
        putText(paths::join(dataDir(), "storage/" + name + "/" + name + "/origin"), originFileBytes(scheme, host, port));
        return paths::join(dataDir(), "storage/" + name);
    }
    std::string addLocalStorage(const std::string& identifier, size_t bytes) const {
        put(paths::join(dataDir(), "localstorage/" + identifier + ".localstorage-wal"), bytes / 2);
        return put(paths::join(dataDir(), "localstorage/" + identifier + ".localstorage"), bytes - bytes / 2);
    }
    std::string addIndexedDB(const std::string& identifier, size_t bytes) const {
        std::string folder = paths::join(dataDir(), "databases/indexeddb/v1/" + identifier);
        put(paths::join(folder, "6E317BCD6839E8877395411B47B2B89D/IndexedDB.sqlite3"), bytes);
        return folder;
    }
    std::string addCacheStorage(const std::string& name, const std::string& scheme, const std::string& host,
                                std::optional<uint16_t> port, size_t bytes) const {
        std::string folder = paths::join(cacheDir(), "CacheStorage/" + name);
        putText(paths::join(folder, "origin"), originFileBytes(scheme, host, port));
        put(paths::join(folder, "Version 16/Records/A64E/83746f26/57972C81-blob"), bytes);
        return folder;
    }
    std::string addServiceWorker(const std::string& originText, size_t bytes) const {
        putText(paths::join(dataDir(), "serviceworkers/Scripts/V1/salt"), kScriptSalt);
        std::string folder = paths::join(dataDir(), std::string("serviceworkers/Scripts/V1/") + scriptFolderFor(originText));
        put(paths::join(folder, "Qr8THzA3Suo92xAYr2MqvulkFdQ5Wjd/r3ELMuiwnIDPhhKuhJLASmDQ1Y1"), bytes);
        return folder;
    }

    // The kernel at the current port (49612) and at an earlier one, each with library data,
    // Cache Storage and a service worker.
    void addTwoKernels() const {
        addOriginFolder("cur", "http", "127.0.0.1", 49612);
        addLocalStorage("http_127.0.0.1_49612", 3000);
        addIndexedDB("http_127.0.0.1_49612", 10000);
        addCacheStorage("CA", "http", "127.0.0.1", 49612, 2000);
        addServiceWorker("http://127.0.0.1:49612", 500);
        addOriginFolder("old", "http", "127.0.0.1", 49597);
        addLocalStorage("http_127.0.0.1_49597", 700);
        addIndexedDB("http_127.0.0.1_49597", 900);
        addCacheStorage("CB", "http", "127.0.0.1", 49597, 400);
        addServiceWorker("http://127.0.0.1:49597", 100);
    }

    // Sets the modification time of path itself (a link's own, not its target's).
    static void setAge(const std::string& path, double secondsAgo) {
        timeval now{};
        gettimeofday(&now, nullptr);
        timeval then{now.tv_sec - static_cast<time_t>(secondsAgo), now.tv_usec};
        timeval both[2] = {then, then};
        ASSERT_EQ(::lutimes(path.c_str(), both), 0) << path;
    }

private:
    std::string relative(const std::string& path) const {
        EXPECT_TRUE(path.starts_with(appData_.path() + "/")) << path;
        return path.substr(appData_.path().size() + 1);
    }
    TempDir appData_;
};

// Finds an item of a snapshot by id.
inline const nlohmann::json& itemOf(const nlohmann::json& snapshot, const std::string& id) {
    for (const auto& item : snapshot["items"])
        if (item["id"] == id) return item;
    static const nlohmann::json none;
    ADD_FAILURE() << "no item " << id;
    return none;
}

inline int64_t bytesOf(const nlohmann::json& snapshot, const std::string& id) {
    return itemOf(snapshot, id).value("bytes", int64_t{-1});
}

}  // namespace kiv::test
