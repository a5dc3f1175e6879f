// Books handed to the running shell: the window comes to the front, the event waits for a
// loaded kernel and is raised exactly once.
#include <algorithm>
#include <filesystem>

#include "app/shell_fixture.h"
#include "common/files.h"
#include "common/paths.h"

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// Hands book paths to the delegate and counts the page scripts that announce them. openFiles()
// presents the window at once, while the import runs in the background and its event is held until
// a load has finished; a started or failed load keeps it waiting. The tests steer that state
// through the view's navigation callbacks. Imports land in a temporary app data folder, set in the
// constructor so that it is in place before launch().
class OpenedFilesTest : public ShellTest {
protected:
    OpenedFilesTest() { paths::overrideAppDataDir(appData.path()); }
    // The body runs before the members are destroyed, so the override is dropped while its folder
    // still exists.
    ~OpenedFilesTest() override { paths::overrideAppDataDir(""); }

    // Looks at the view's recorded scripts, so it needs a launched shell.
    size_t filesPickedEvents() {
        return std::count_if(view().scripts.begin(), view().scripts.end(), [](const std::string& script) {
            return script.find("KivNative.onFilesPicked(") != std::string::npos;
        });
    }
    // Lets the background import and the queued delivery run.
    void settle() { pumpFor(200ms); }

    TempDir appData;
    TempDir books;
};

TEST_F(OpenedFilesTest, BooksOpenedBeforeTheKernelLoadedWaitForItAndArriveOnce) {
    launch();
    const int presentedAtLaunch = toolkit.mainWindow().presented;
    delegate->openFiles({books.write("a.epub", "A")});
    EXPECT_EQ(toolkit.mainWindow().presented, presentedAtLaunch + 1);
    settle();
    EXPECT_EQ(filesPickedEvents(), 0u) << "no kernel has loaded yet";

    view().navigation.finished();
    ASSERT_TRUE(pumpUntil([&] { return filesPickedEvents() == 1; }));
    // Matches only the end of the script: the book's name closes the last entry of the list, and
    // what comes before "-0-" is left open.
    EXPECT_NE(view().scripts.back().find("-0-a.epub\"}])"), std::string::npos) << view().scripts.back();
    view().navigation.started();  // a reload: the event was delivered, it is not raised again
    view().navigation.finished();
    settle();
    EXPECT_EQ(filesPickedEvents(), 1u);

    const std::string importFolder = test::shellServices().server.importRoot();
    // Iterating over an empty path would throw, so that case has to stop the test first.
    ASSERT_FALSE(importFolder.empty());
    // One entry in the import folder: the reload did not import the book a second time.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(importFolder), std::filesystem::directory_iterator()),
              1);
}

TEST_F(OpenedFilesTest, BooksOpenedWhileTheKernelReloadsWaitForTheNewPage) {
    launch();
    view().navigation.finished();
    delegate->openFiles({books.write("now.epub", "N")});
    ASSERT_TRUE(pumpUntil([&] { return filesPickedEvents() == 1; })) << "a loaded kernel gets the event at once";

    // From here the old page no longer counts as a loaded kernel, although nothing has replaced it
    // yet.
    view().navigation.started();
    delegate->openFiles({books.write("later.epub", "L")});
    settle();
    EXPECT_EQ(filesPickedEvents(), 1u) << "the page being replaced must not get it";
    view().navigation.failedBeforeCommit("refused");
    settle();
    EXPECT_EQ(filesPickedEvents(), 1u) << "a failed load is no kernel";
    // The event held through the failed load is delivered now, which makes two in all: one for
    // each book.
    view().navigation.finished();
    ASSERT_TRUE(pumpUntil([&] { return filesPickedEvents() == 2; }));
    EXPECT_NE(view().scripts.back().find("-0-later.epub\"}])"), std::string::npos) << view().scripts.back();
}

TEST_F(OpenedFilesTest, NothingImportableOnlyBringsTheWindowForward) {
    launch();
    view().navigation.finished();
    const int presented = toolkit.mainWindow().presented;
    // One path does not exist and the other is a folder, so nothing is left to import; the window
    // is still presented exactly once.
    delegate->openFiles({books.file("missing.epub"), books.path()});
    settle();
    EXPECT_EQ(toolkit.mainWindow().presented, presented + 1);
    EXPECT_EQ(filesPickedEvents(), 0u);
    EXPECT_TRUE(log.contains("[KivApp] open: skipped " + books.path() + " (a folder, not a book)"));
}

}  // namespace
}  // namespace kiv::test
