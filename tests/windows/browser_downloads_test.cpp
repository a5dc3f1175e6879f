// Downloads of the browser pane: cleaned file names that stay in the download folder, a file of
// its own for each download, each download reporting its own name and type, and the delivery of
// the saved file to the kernel with its content up to 30 MiB.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/shell_fixture.h"
#include "common/base64.h"
#include "common/files.h"
#include "common/notification_center.h"
#include "common/settings.h"
#include "files/browser_window_helper.h"
#include "windows/browser_downloads.h"
#include "windows/embedded_browser.h"

namespace kiv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Counts pieces, not bytes: 85 times "书" is 255 bytes in UTF-8.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(DownloadNames, AreCleanedToAFileNameInsideTheFolder) {
    struct Case {
        std::string suggested;
        std::string saved;
    };
    // Separators and other special characters, the percent sign among them, each become one
    // underscore, so no path can form. A name that is empty or just one or two dots is replaced as
    // a whole, while three dots are an ordinary name. Two limits apply to length: 180 characters
    // and 255 bytes. In the last case "x" and 84 characters make 253 bytes; one more would make
    // 256, so it is dropped whole.
    const Case cases[] = {
        {"a/b:c?.epub", "a_b_c_.epub"},
        {"../../.bashrc", ".._.._.bashrc"},
        {"..\\..\\Windows\\win.ini", ".._.._Windows_win.ini"},
        {"/etc/passwd", "_etc_passwd"},
        {"..", "download.bin"},
        {".", "download.bin"},
        {"", "download.bin"},
        {"...", "..."},
        {"%2e%2e%2fx", "_2e_2e_2fx"},
        {"<>|*\"", "_____"},
        {"三体 第一部.epub", "三体 第一部.epub"},
        {repeat("x", 300), repeat("x", 180)},
        // 180 characters of three bytes each would be 540 bytes: cut to 255 at a boundary.
        {repeat("书", 200), repeat("书", 85)},
        {"x" + repeat("书", 85), "x" + repeat("书", 84)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        EXPECT_EQ(BrowserWindowHelper::sanitize(c.suggested), c.saved);
    }
}

TEST(DownloadFiles, EachDownloadGetsAFreeFileOfItsOwnInTheFolder) {
    TempDir dir;
    const std::string folder = dir.file("Downloads/岚卷");  // missing, with a missing parent
    struct Step {
        const char* suggested;
        const char* file;
    };
    // The steps share one folder and depend on their order, as each reserved file makes its name
    // taken for the next. The number goes before the extension, but the leading dot of ".bashrc"
    // does not start one, so there it goes to the end.
    const Step steps[] = {
        {"book.epub", "book.epub"},
        {"book.epub", "book (1).epub"},
        {"book.epub", "book (2).epub"},
        {"../../.bashrc", ".._.._.bashrc"},
        {".bashrc", ".bashrc"},
        {".bashrc", ".bashrc (1)"},
        {"README", "README"},
        {"README", "README (1)"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.suggested);
        auto file = reserveDownloadFile(folder, step.suggested);
        ASSERT_TRUE(file);
        EXPECT_EQ(*file, folder + "/" + step.file);
        EXPECT_TRUE(fs::is_regular_file(*file));
        // The file is created empty at once; its presence is what keeps the name from being given
        // out again.
        EXPECT_EQ(fs::file_size(*file), 0u);
    }
    // From the download folder, two levels up is the temporary folder itself, so this is where
    // "../../.bashrc" would have landed as a path.
    EXPECT_FALSE(fs::exists(dir.file(".bashrc")));

    // A long name that is taken keeps a valid length with its number.
    const std::string longName = repeat("书", 83) + ".epub";  // 254 bytes
    auto first = reserveDownloadFile(folder, longName);
    auto second = reserveDownloadFile(folder, longName);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, folder + "/" + longName);
    // The name gives up one character for the number: 82 times three bytes, four for " (1)" and
    // five for ".epub" make 255. With 83 characters it would be 258.
    EXPECT_EQ(*second, folder + "/" + repeat("书", 82) + " (1).epub");

    // A folder that cannot be made: no file.
    const std::string blocker = dir.write("blocker", "a file, not a folder");
    EXPECT_FALSE(reserveDownloadFile(blocker + "/sub", "x.epub"));
}

// Runs the delegate on its own, without a pane: the tests play the platform by calling the
// handlers that start() returns, and read the reports from finished.
class DownloadDelegateTest : public ::testing::Test {
protected:
    // Asks for the destination and waits for the answer.
    std::optional<std::string> place(platform::DownloadHandlers& handlers, const std::string& name,
                                     const std::string& mime) {
        // The outer optional says whether an answer came, the inner one whether it holds a path. A
        // refusal is therefore an answer too and ends the wait, while a time-out fails the test
        // and returns no path.
        std::optional<std::optional<std::string>> answered;
        handlers.destination(name, mime, [&](std::optional<std::string> file) { answered = std::move(file); });
        EXPECT_TRUE(pumpUntil([&] { return answered.has_value(); }));
        return answered.value_or(std::nullopt);
    }

    TempDir dir;
    std::vector<FinishedDownload> finished;
    std::shared_ptr<BrowserDownloadDelegate> delegate = std::make_shared<BrowserDownloadDelegate>(
        [this] { return dir.path(); }, [this](FinishedDownload d) { finished.push_back(std::move(d)); });
};

TEST_F(DownloadDelegateTest, OverlappingDownloadsEachReportTheirOwnNameAndType) {
    auto first = delegate->start();
    auto second = delegate->start();
    auto firstFile = place(first, "a/b:c?.epub", "application/epub+zip");
    auto secondFile = place(second, "notes.txt", "text/plain");
    ASSERT_TRUE(firstFile && secondFile);
    EXPECT_EQ(*firstFile, dir.file("a_b_c_.epub"));
    EXPECT_EQ(*secondFile, dir.file("notes.txt"));

    first.finished();  // the first started finishes first, after the second began
    second.finished();
    // Nothing is pumped in between, so both reports must have been made before finished()
    // returned.
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[0].name, "a/b:c?.epub");  // as the site suggested it
    EXPECT_EQ(finished[0].mime, "application/epub+zip");
    EXPECT_EQ(finished[0].file, *firstFile);
    EXPECT_EQ(finished[1].name, "notes.txt");
    EXPECT_EQ(finished[1].mime, "text/plain");
    EXPECT_EQ(finished[1].file, *secondFile);
}

TEST_F(DownloadDelegateTest, AFailedDownloadReportsNothingAndLeavesNoEmptyFile) {
    auto download = delegate->start();
    auto file = place(download, "broken.epub", "application/epub+zip");
    ASSERT_TRUE(file && fs::exists(*file));
    download.failed();
    // The file may go a little after failed() returns, so its removal is waited for.
    EXPECT_TRUE(pumpUntil([&] { return !fs::exists(*file); }));
    EXPECT_TRUE(finished.empty());

    // A download whose file could not be made is cancelled and reports nothing either.
    auto blocked = std::make_shared<BrowserDownloadDelegate>(
        [this] { return dir.write("not-a-folder", "x") + "/sub"; },
        [this](FinishedDownload d) { finished.push_back(std::move(d)); });
    auto cancelled = blocked->start();
    EXPECT_FALSE(place(cancelled, "x.epub", ""));
    // Even if the platform still says finished after the refusal, there is no file to report. Both
    // delegates append to the same vector, so the check below covers the two of them.
    cancelled.finished();
    EXPECT_TRUE(finished.empty());
}

// Deliveries in order, with the scripts they raised. The queue is serial, so once the script of a
// later delivery is in, every earlier one has finished.
class Deliveries {
public:
    void add(const std::string& file, const std::string& name, const std::string& mime) {
        // The callback holds its own reference to the vector, not to this object, so a script that
        // arrives after the test has ended still has a place to go. Note the order: the file comes
        // first in add() but last in the download.
        deliverDownload({name, mime, file},
                        [scripts = scripts_](std::string script) { scripts->push_back(std::move(script)); });
    }
    // Waits (generously: sanitizer builds encode 30 MiB slowly) until n scripts are in.
    const std::vector<std::string>& waitFor(size_t n) {
        EXPECT_TRUE(pumpUntil([&] { return scripts_->size() >= n; }, 120s)) << "scripts raised: " << scripts_->size();
        return *scripts_;
    }

private:
    std::shared_ptr<std::vector<std::string>> scripts_ = std::make_shared<std::vector<std::string>>();
};

// Sets the length without writing content, so 30 MiB of zero bytes cost almost no time or disk
// space.
std::string sparseFile(const TempDir& dir, const std::string& name, off_t size) {
    std::string path = dir.file(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return path;
}

TEST(DownloadDelivery, TheKernelGetsTheContentUpTo30MiB) {
    TempDir dir;
    // The length is given because the text holds a NUL byte that would otherwise end it: four
    // letters, NUL, 0xff and the newline make 7. Quotes and U+2028 would break a script if the
    // content were put in unencoded.
    const std::string content = std::string("EPUB\0\xff\n", 7) + "书 'quoted' \u2028 end";
    const off_t limit = static_cast<off_t>(kMaxDeliveredDownloadBytes);
    ASSERT_EQ(limit, 31457280);
    Deliveries deliveries;
    deliveries.add(dir.write("book.epub", content), "it's \"书\".epub", "application/epub+zip");
    deliveries.add(sparseFile(dir, "at-limit.bin", limit), "at-limit.bin", "");
    deliveries.add(sparseFile(dir, "above.bin", limit + 1), "above.bin", "application/octet-stream");
    deliveries.add(dir.write("empty.txt", ""), "empty.txt", "text/plain");
    const auto& scripts = deliveries.waitFor(4);
    ASSERT_EQ(scripts.size(), 4u);

    EXPECT_EQ(scripts[0],
              "window.KivNative && window.KivNative.onBrowserDownload && window.KivNative.onBrowserDownload("
              "\"it's \\\"书\\\".epub\", \"application/epub+zip\", \"" +
                  encodeBase64(content) + "\");");
    const std::string empty = browserDownloadScript("at-limit.bin", "", "");
    // Base64 turns three bytes into four characters. 31457280 divides by three evenly, so the
    // script grows by exactly 41943040 characters over the one without content.
    EXPECT_EQ(scripts[1].size(), empty.size() + 4 * ((kMaxDeliveredDownloadBytes + 2) / 3));
    // Cutting the last three characters leaves the script open right after the quote that starts
    // the content; zero bytes encode to the letter A.
    EXPECT_TRUE(scripts[1].starts_with(empty.substr(0, empty.size() - 3) + "AAAA"));
    // One byte over the limit: name and type are still reported, but with empty content, just as
    // for the empty file below.
    EXPECT_EQ(scripts[2], browserDownloadScript("above.bin", "application/octet-stream", ""));
    EXPECT_EQ(scripts[3], browserDownloadScript("empty.txt", "text/plain", ""));
}

TEST(DownloadDelivery, AFileThatCannotBeReadRaisesNothing) {
    TempDir dir;
    fs::create_directories(dir.file("a-folder"));
    Deliveries deliveries;
    deliveries.add(dir.file("gone.epub"), "gone.epub", "");
    deliveries.add(dir.file("a-folder"), "a-folder", "");
    // The readable file comes last as a marker: once its script is in, the two before it have had
    // their turn. The short pump afterwards gives a stray script time to show up.
    deliveries.add(dir.write("there.txt", "x"), "there.txt", "text/plain");
    const auto& scripts = deliveries.waitFor(1);
    pumpFor(50ms);
    EXPECT_EQ(scripts, std::vector<std::string>{browserDownloadScript("there.txt", "text/plain", encodeBase64("x"))});
}

class PaneDownloadTest : public ShellTest {
protected:
    void SetUp() override {
        // Set before the launch, so the app works with the test's folder from the start.
        Settings::shared().set(BrowserWindowHelper::kDownloadDirKey, dir.path());
        delegate = makeDelegate({.loadTimings = kQuickLoads, .browserLogPath = dir.file("browser.log")});
        launch();
        view().navigation.finished();  // the kernel has loaded
    }
    // The settings are shared by the whole process; a value left behind would send later tests to
    // a folder that is gone.
    void TearDown() override { Settings::shared().remove(BrowserWindowHelper::kDownloadDirKey); }

    TempDir dir;
};

TEST_F(PaneDownloadTest, ADownloadInThePaneReachesTheMainKernelWithItsContent) {
    NotificationCenter::shared().post(kivBrowser, nullptr, {{"op", "show"}});
    pumpFor(10ms);
    FakeBrowserView* pane = toolkit.mainWindow().pane.get();
    ASSERT_TRUE(pane && pane->downloadStarted);
    auto handlers = pane->downloadStarted();
    std::optional<std::string> file;
    // A refusal is turned into the text "none", so that it ends the wait and fails the comparison
    // below instead of running into the time-out.
    handlers.destination("../书.txt", "text/plain", [&](const std::optional<std::string>& f) { file = f.value_or("none"); });
    ASSERT_TRUE(pumpUntil([&] { return file.has_value(); }));
    ASSERT_EQ(*file, dir.file(".._书.txt"));
    // The fake view transfers nothing, so the test writes the content itself. It has to be there
    // before finished(), which sets off the reading.
    ASSERT_TRUE(files::writeAtomic(*file, "第一章"));  // what the platform saved there
    handlers.finished();
    // The kernel is told the name the site suggested, although the file on disk has the cleaned
    // one.
    const std::string expected = browserDownloadScript("../书.txt", "text/plain", encodeBase64("第一章"));
    EXPECT_TRUE(pumpUntil([&] {
        // The whole list is searched, as other scripts may have reached the main view before or
        // after this one.
        return std::find(view().scripts.begin(), view().scripts.end(), expected) != view().scripts.end();
    })) << (view().scripts.empty() ? "" : view().scripts.back());
}

}  // namespace
}  // namespace kiv::test
