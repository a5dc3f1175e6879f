// Unpacking archives from outside: honest ones come out byte for byte, hostile ones are refused
// without a byte written outside the target.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "common/files.h"
#include "common/zip_extract.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;
using Kind = zip::ExtractFailure::Kind;

// Every path below root, relative, links not followed.
std::set<std::string> treeOf(const std::string& root) {
    std::set<std::string> out;
    // The default-constructed iterator marks the end. Because links are not entered, one that
    // points to a parent folder cannot make the walk loop.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        out.insert(it->path().lexically_relative(root).string());
    return out;
}

// Each test gets a folder of its own holding in.zip and the target side by side. extract writes
// the bytes to in.zip and unpacks them; it returns a failure or nothing, so
// ASSERT_FALSE(extract(...)) means that unpacking succeeded.
class ZipExtractTest : public ::testing::Test {
protected:
    // The target sits in a folder of its own, so anything escaping it shows up beside it.
    void SetUp() override { fs::create_directories(target()); }
    std::string target() const { return box_.file("target"); }
    std::string archive(const std::string& bytes) const { return box_.write("in.zip", bytes); }
    std::optional<zip::ExtractFailure> extract(const std::string& bytes) { return zip::extractZip(archive(bytes), target()); }
    // The slash in the "target/" prefix matters: without it, a sibling such as "target2" would
    // pass for the target's own content.
    std::set<std::string> besideTarget() const {
        auto all = treeOf(box_.path());
        std::set<std::string> outside;
        for (const auto& p : all)
            if (p != "in.zip" && p != "target" && !p.starts_with("target/")) outside.insert(p);
        return outside;
    }

    test::TempDir box_;
};

TEST_F(ZipExtractTest, StoredAndDeflatedArchivesComeOutByteForByte) {
    std::string large;
    // The counted lines differ all along the 3 MiB, so a lost, repeated or swapped block would
    // show in the comparison.
    for (int i = 0; large.size() < 3 * 1024 * 1024; ++i) large += std::to_string(i) + "\n";
    for (bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        // A fresh target per round keeps files from the stored archive from passing for those of
        // the deflated one.
        fs::remove_all(target());
        fs::create_directories(target());
        ZipEntry tool = ZipEntry::file("pack/llm/bin/llama-server", "#!/bin/sh\necho hi\n", deflate);
        // The mode carries the file type together with the permissions. The execute bit has to
        // survive unpacking, and the text file without it must not gain one.
        tool.mode = S_IFREG | 0755;
        ASSERT_FALSE(extract(test::buildZip({
            ZipEntry::dir("pack/"),
            ZipEntry::dir("pack/llm/"),
            tool,
            ZipEntry::file("pack/llm/models/qwen.gguf", large, deflate),
            ZipEntry::file("pack/说明.txt", "中文名字", deflate),
            ZipEntry::file("pack/empty", "", deflate),
            ZipEntry::file("./flat.txt", "top", deflate),
        })));
        EXPECT_EQ(files::read(target() + "/pack/llm/models/qwen.gguf"), large);
        EXPECT_EQ(files::read(target() + "/pack/llm/bin/llama-server"), "#!/bin/sh\necho hi\n");
        EXPECT_EQ(files::read(target() + "/pack/说明.txt"), "中文名字");
        EXPECT_EQ(files::read(target() + "/pack/empty"), "");
        EXPECT_EQ(files::read(target() + "/flat.txt"), "top");
        EXPECT_EQ(::access((target() + "/pack/llm/bin/llama-server").c_str(), X_OK), 0);
        EXPECT_NE(::access((target() + "/pack/说明.txt").c_str(), X_OK), 0);
    }
}

TEST_F(ZipExtractTest, LinksThatStayInsideAreKept) {
    // A link is read from its own folder: "../lib/libggml.so.1" in llm/bin climbs to llm and goes
    // down to lib, so it stays inside. A link whose target does not exist is kept as well.
    ASSERT_FALSE(extract(test::buildZip({
        ZipEntry::file("llm/lib/libggml.so.1", "lib"),
        ZipEntry::link("llm/lib/libggml.so", "libggml.so.1"),
        ZipEntry::link("llm/bin/libggml.so", "../lib/libggml.so.1"),
        ZipEntry::link("llm/dangling", "not-yet-there"),
    })));
    EXPECT_EQ(fs::read_symlink(target() + "/llm/bin/libggml.so"), "../lib/libggml.so.1");
    EXPECT_EQ(files::read(target() + "/llm/bin/libggml.so"), "lib");
    EXPECT_TRUE(fs::is_symlink(target() + "/llm/dangling"));
}

TEST_F(ZipExtractTest, HostileArchivesAreRefusedAndNothingLandsOutside) {
    const std::string outside = box_.path() + "/outside";
    ZipEntry bomb = ZipEntry::file("big.bin", std::string(1024, '\0'), true);
    // Just 1 KiB of data, but 10 << 30 = 10737418240 bytes declared, so the refusal is over the
    // declared size. The ull suffix is needed because that shift would overflow an int.
    bomb.declaredSize = 10ull << 30;
    // Inflates to 8 MiB while claiming 1 KiB.
    ZipEntry liar = ZipEntry::file("liar.bin", std::string(8 << 20, 'z'), true);
    liar.declaredSize = 1024;
    // A ZIP keeps its directory at the end, so cutting the last 30 bytes damages it and keeping
    // the first 40 leaves none at all.
    const std::string honest = test::buildZip({ZipEntry::file("a/one.txt", "one"), ZipEntry::file("a/two.txt", "two")});

    // The escapes differ in how they climb. "a/../../outside" enters a, returns to the target and
    // then leaves it. The link sub/l starts in sub, so its two steps up also end beside the
    // target. "here/../outside" looks harmless as text, but here points to the target itself, so
    // following it and then going up leaves the target. Names must therefore be judged by where
    // links really lead.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a name that climbs", test::buildZip({ZipEntry::file("../outside", "x")})},
        {"a name that climbs later", test::buildZip({ZipEntry::file("a/../../outside", "x")})},
        {"an absolute name", test::buildZip({ZipEntry::file(outside, "x")})},
        {"a link to an absolute folder, then a file through it",
         test::buildZip({ZipEntry::link("l", box_.path()), ZipEntry::file("l/outside", "x")})},
        {"a link up, then a file through it", test::buildZip({ZipEntry::link("up", ".."), ZipEntry::file("up/outside", "x")})},
        {"a link that leads out", test::buildZip({ZipEntry::link("sub/l", "../../outside")})},
        {"a link that leads out through another link",
         test::buildZip({ZipEntry::link("here", "."), ZipEntry::link("l", "here/../outside")})},
        {"a link to an absolute path", test::buildZip({ZipEntry::link("passwd", "/etc/passwd")})},
        {"a hard link (tar)", test::buildTarWithHardLink("f", "g")},
        {"a 10 GB declared entry", test::buildZip({bomb})},
        {"more data than declared", test::buildZip({liar})},
        {"a truncated archive", honest.substr(0, honest.size() - 30)},
        {"a cut in the middle of the data", honest.substr(0, 40)},
        {"not a zip", "just some text, not an archive at all"},
        {"an empty file", ""},
        {"a file, then a folder of that name", test::buildZip({ZipEntry::file("x", "1"), ZipEntry::dir("x/")})},
        {"a device", test::buildZip({{"dev", "", S_IFCHR | 0644, false, std::nullopt}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(target());
        fs::create_directories(target());
        auto failure = extract(c.bytes);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, Kind::BadArchive);
        // Checked after a refusal too, since an entry could have been written before the bad one
        // was met. What remains inside the target is not checked.
        EXPECT_EQ(besideTarget(), std::set<std::string>{});
    }
}

TEST_F(ZipExtractTest, ALaterEntryOfTheSameNameReplacesTheFirst) {
    // Both entries unpack without a failure, so a repeated name counts as a replacement and not as
    // a bad archive.
    ASSERT_FALSE(extract(test::buildZip({ZipEntry::file("x", "first"), ZipEntry::file("x", "second")})));
    EXPECT_EQ(files::read(target() + "/x"), "second");
}

TEST_F(ZipExtractTest, LinksAreJudgedAgainstTheFolderThatMoves) {
    ASSERT_FALSE(extract(test::buildZip({ZipEntry::file("shared/lib.so", "x"), ZipEntry::link("llm/lib.so", "../shared/lib.so")})));
    // The same link passes or fails with the folder asked about: "../shared/lib.so" stays inside
    // the target but leads out of llm. Before moving a folder, ask about exactly that folder.
    EXPECT_TRUE(zip::linksStayInside(target()));
    EXPECT_FALSE(zip::linksStayInside(target() + "/llm"));
}

// A full disk is the target's fault, not the archive's. The file size limit stands in for it, in a
// child process so the limit stays there.
TEST_F(ZipExtractTest, AWriteFailureIsReportedAsSuch) {
    // The archive is written before the fork, so the child's size limit applies to the unpacking
    // alone.
    const std::string path = archive(test::buildZip({ZipEntry::file("big", std::string(256 * 1024, 'b'), true)}));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips destructors and exit handlers; otherwise it
    // could remove the temporary folder that the parent still uses.
    if (child == 0) {
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with EFBIG and the extractor can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits are both 64 KiB, a quarter of the 256 KiB that the entry unpacks
        // to.
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto failure = zip::extractZip(path, target());
        ::_exit(failure && failure->kind == Kind::WriteFailed && failure->error == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended by itself, so WIFEXITED is asked
    // first; a child killed by a signal counts as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kiv
