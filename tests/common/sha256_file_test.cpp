/*
 * Checks sha256OfFile against known digests for tiny files and against the sha256sum command for a
 * file spanning several chunks, and checks that a path which cannot be read gives no value.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/sha256_file.h"
#include "support/test_support.h"

namespace kiv {
namespace {

std::string sha256sumOf(const std::string& path) {
    std::string command = "sha256sum '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[256] = {};
    if (!pipe || !std::fgets(line, sizeof line, pipe)) return "";
    ::pclose(pipe);
    // The command prints 64 hex digits and then the file name, so the cut keeps the digest alone.
    return std::string(line).substr(0, 64);
}

TEST(Sha256File, KnownDigestsAndFilesLargerThanOneChunk) {
    test::TempDir dir;
    EXPECT_EQ(sha256OfFile(dir.write("empty", "")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256OfFile(dir.write("abc", "abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two chunks and a bit, with a pattern that differs between them.
    std::string big;
    // The running numbers keep the text from repeating, so a chunk skipped or hashed twice would
    // change the digest.
    for (long long i = 0; big.size() < 9 * 1024 * 1024 + 77; ++i) big += std::to_string(i * 7919) + ",";
    std::string path = dir.write("big", big);
    EXPECT_EQ(sha256OfFile(path), sha256sumOf(path));
}

TEST(Sha256File, UnreadableGivesNone) {
    test::TempDir dir;
    EXPECT_FALSE(sha256OfFile(dir.file("missing")));
    EXPECT_FALSE(sha256OfFile(dir.path()));  // a folder opens but cannot be read
}

}  // namespace
}  // namespace kiv
