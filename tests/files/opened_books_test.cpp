// Books handed over by the desktop: which paths are imported, what is logged for the others,
// and the event for the imported ones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/files.h"
#include "files/opened_books.h"
#include "support/test_support.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// Builds real files, links, a folder and a pipe in temporary directories, then checks which paths
// come through and what is left behind. The first test looks only at the filter, comparing its
// result and the captured log with one table of cases. The second runs the whole import and
// compares the event script, the copied bytes and the number of files in the import folder.
TEST(OpenedBooks, OnlyReadableRegularFilesAreKeptAndEveryOtherPathIsLogged) {
    test::TempDir dir;
    const std::string book = dir.write("书 one.epub", "epub");
    dir.write("shelf/inner.txt", "in a folder");
    fs::create_symlink(book, dir.file("link.epub"));
    fs::create_symlink(dir.file("shelf"), dir.file("shelf-link"));
    // The target is never created, so following this link fails just as a missing path does.
    fs::create_symlink(dir.file("gone.epub"), dir.file("dangling.epub"));
    ASSERT_EQ(::mkfifo(dir.file("pipe.epub").c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::string skippedBecause;  // empty: kept
    } cases[] = {
        {book, ""},
        {dir.file("link.epub"), ""},  // a link to a book is the book
        {dir.file("missing.epub"), "no such file"},
        {dir.file("dangling.epub"), "no such file"},
        {dir.file("shelf"), "a folder, not a book"},
        {dir.file("shelf-link"), "a folder, not a book"},
        {dir.file("pipe.epub"), "not a regular file"},  // must not block waiting for a writer
        {"/dev/zero", "not a regular file"},             // would never end
    };
    // Both lists follow the table's order, so the comparison below also requires the filter to
    // keep the order of its input.
    std::vector<std::string> paths, kept;
    for (const auto& c : cases) {
        paths.push_back(c.path);
        if (c.skippedBecause.empty()) kept.push_back(c.path);
    }
    test::LogCapture log;
    EXPECT_EQ(readableBookPaths(paths), kept);
    // A kept path has an empty reason, so the line looked for ends in "()" and must be absent.
    for (const auto& c : cases) {
        const std::string line = "[KivApp] open: skipped " + c.path + " (" + c.skippedBecause + ")";
        EXPECT_EQ(log.contains(line), !c.skippedBecause.empty()) << c.path;
    }
    // Eight cases less the two kept leave six, so an extra or repeated line fails here.
    EXPECT_EQ(log.lines().size(), 6u);
}

TEST(OpenedBooks, ImportNumbersTheReadableBooksLikeTheChooserAndSkipsTheRest) {
    test::TempDir books, imports;
    // The explicit length keeps the leading NUL, which would otherwise end the literal and give an
    // empty string.
    const std::string first = books.write("first.epub", std::string("\0\r\n\xff", 4));
    const std::string second = books.write("第二 本.mobi", "mobi");
    test::LogCapture log;

    // The number in each URL counts imported books, not positions: the last path is fourth here
    // yet gets 1.
    auto event = importOpenedBooks({first, books.file("missing.azw3"), books.path(), second}, imports.path(),
                                   1700000123);
    ASSERT_TRUE(event);
    EXPECT_EQ(*event,
              "KivNative && KivNative.onFilesPicked && KivNative.onFilesPicked("
              "[{\"name\":\"first.epub\",\"sha256\":\"d0585d080e1306012af277c93878dfdff7c00b3e8602893d8361bbcc6e8a791c\",\"size\":4,"
              "\"url\":\"/import/1700000123-0-first.epub\"},"
              "{\"name\":\"第二 本.mobi\",\"sha256\":\"ed5234905bd5b62db560be14d7b4482af4e145f405053d639ba2754fd37ed492\",\"size\":4,"
              "\"url\":\"/import/1700000123-1-第二 本.mobi\"}])");
    EXPECT_EQ(files::read(imports.file("1700000123-0-first.epub")), std::string("\0\r\n\xff", 4));
    EXPECT_EQ(files::read(imports.file("1700000123-1-第二 本.mobi")), "mobi");
    // Just the two copies, so the skipped paths left nothing in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(imports.path()), fs::directory_iterator()), 2);

    EXPECT_FALSE(importOpenedBooks({books.file("missing.azw3"), books.path()}, imports.path(), 1700000124))
        << "nothing importable raises no event";
}

}  // namespace
}  // namespace kiv
