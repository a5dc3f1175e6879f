// The storage snapshot over a generated application data folder, one walk per process, so
// run.sh can time it side by side with `du -sb` of the same folders.
//   storage_bench populate DIR   lays out 50,000 small files the way the engine and the shell do
//   storage_bench measure DIR    one snapshot at the current port; prints its total
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/paths.h"
#include "storage/kiv_storage.h"

namespace {

constexpr uint16_t kPort = 49612;

// A real profile's origin file for http://127.0.0.1:49597, with the port put in.
std::string originFile(uint16_t port) {
    std::string bytes(
        "\x04\x00\x00\x00\x01http\x09\x00\x00\x00\x01"
        "127.0.0.1\x01\xbd\xc1"
        "\x04\x00\x00\x00\x01http\x09\x00\x00\x00\x01"
        "127.0.0.1\x01\xbd\xc1",
        52);
    for (size_t at : {24, 50}) {
        bytes[at] = static_cast<char>(port & 0xff);
        bytes[at + 1] = static_cast<char>(port >> 8);
    }
    return bytes;
}

void write(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// count files of 100 to 2,000 bytes, 100 to a folder, below root.
int spread(const std::string& root, int count, int seed) {
    for (int i = 0; i < count; ++i)
        write(root + "/" + std::to_string(i / 100) + "/f" + std::to_string(i),
              std::string(static_cast<size_t>(100 + (i * 37 + seed) % 1900), 'x'));
    return count;
}

void populate(const std::string& dir) {
    const std::string web = dir + "/WebKit";
    int files = 0;
    for (auto [name, port] : {std::pair{"cur", kPort}, std::pair{"old", uint16_t{49597}}}) {
        write(web + "/data/storage/" + name + "/" + name + "/origin", originFile(port));
        write(web + "/cache/CacheStorage/" + name + "/origin", originFile(port));
        std::string id = "http_127.0.0.1_" + std::to_string(port);
        write(web + "/data/localstorage/" + id + ".localstorage", std::string(4096, 'l'));
        files += 3;
    }
    files += spread(web + "/data/databases/indexeddb/v1/http_127.0.0.1_49612/6E317BCD", 12000, 1);
    files += spread(web + "/data/databases/indexeddb/v1/http_127.0.0.1_49597/6E317BCD", 6000, 2);
    files += spread(web + "/cache/CacheStorage/cur/Version 16/Records", 10000, 3);
    files += spread(web + "/cache/CacheStorage/old/Version 16/Records", 4000, 4);
    files += spread(web + "/cache/WebKitCache/Version 17/Records", 8000, 5);
    files += spread(dir + "/import", 2000, 6);
    files += spread(dir + "/voices", 3000, 7);
    files += spread(dir + "/assets/matcha", 2000, 8);
    files += spread(dir + "/assets/llm", 2994, 9);
    write(web + "/cookies.sqlite", std::string(8192, 'c'));
    std::printf("%d files\n", files + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: storage_bench populate|measure DIR\n");
        return 2;
    }
    std::string dir = argv[2];
    if (std::strcmp(argv[1], "populate") == 0) {
        populate(dir);
        return 0;
    }
    kiv::paths::overrideAppDataDir(dir);
    auto snapshot = kiv::KivStorage::snapshot(kPort);
    std::printf("%lld\n", static_cast<long long>(snapshot["total"].get<int64_t>()));
    return 0;
}
