#pragma once
// Writes PKZip archives byte by byte, so tests can make both honest archives (stored or
// deflated) and lying ones: names that climb, links, sizes that do not match the data.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::test {

struct ZipEntry {
    std::string name;
    std::string data;             // a link's target for links
    mode_t mode = S_IFREG | 0644;  // S_IFDIR, S_IFLNK or S_IFREG with permission bits
    bool deflate = false;
    // The uncompressed size written into the headers instead of the data's real size.
    std::optional<uint64_t> declaredSize;

    static ZipEntry file(std::string name, std::string data, bool deflate = false) {
        return {std::move(name), std::move(data), S_IFREG | 0644, deflate, std::nullopt};
    }
    static ZipEntry dir(std::string name) { return {std::move(name), "", S_IFDIR | 0755, false, std::nullopt}; }
    static ZipEntry link(std::string name, std::string target) {
        return {std::move(name), std::move(target), S_IFLNK | 0777, false, std::nullopt};
    }
};

std::string buildZip(const std::vector<ZipEntry>& entries);

// A tar archive holding a file and a hard link to it: not a zip, and a kind of entry zips lack.
std::string buildTarWithHardLink(const std::string& fileName, const std::string& linkName);

}  // namespace kiv::test
