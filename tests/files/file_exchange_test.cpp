// The file exchange rows through the real dispatch table, with a scripted panel provider in
// place of the desktop's choosers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>

#include "common/files.h"
#include "common/main_queue.h"
#include "common/paths.h"
#include "common/settings.h"
#include "common/unique_fd.h"
#include "files/file_exchange_files.h"
#include "platform/desktop.h"
#include "platform/panels.h"
#include "support/bridge_fixture.h"
#include "support/scripted_panels.h"
#include "support/test_support.h"

namespace kiv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using test::ScriptedPanels;

// Each test plays the page: it queues answers in `panels`, sends JSON messages to the bridge and
// reads back the scripts the bridge ran in the page. Queue the answers before sending, because the
// panel takes its answer while `settle` pumps the main queue.
class FileExchangeTest : public ::testing::Test {
protected:
    // Members, `page` included, are built before SetUp runs, so the bridge already exists when the
    // data folder is redirected. The import tests pass only because the folder is looked up when a
    // call is handled.
    void SetUp() override {
        paths::overrideAppDataDir(appData.path());
        platform::setPanels(panels);
    }
    // Both settings are made through free functions and outlive the fixture object, so they are
    // undone here to keep one test's folder and panels out of the next.
    void TearDown() override {
        platform::setPanels(nullptr);
        paths::overrideAppDataDir("");
    }

    // Messages go in as serialized text. dump() throws on strings that are not UTF-8, so file
    // names in other encodings can enter a test only through the panel answers, never through a
    // message.
    void send(const json& message) { page.bridge->didReceive(message.dump()); }

    // The scripts the page got once count of them arrived (and nothing more for a moment).
    std::vector<std::string> settle(size_t count) {
        // `count` is a running total, since the scripts are never cleared: a loop passes i + 1 on
        // round i. With 0 the condition holds at once and only the short wait below remains, which
        // is how tests check for silence. A timeout is only an EXPECT, because ASSERT needs a void
        // function, so callers check the size before they index.
        EXPECT_TRUE(test::pumpUntil([&] { return page.scripts->size() >= count; })) << "waiting for " << count;
        // The extra wait gives a surplus script time to show up; without it a duplicate event
        // could arrive after the test had already passed.
        test::pumpFor(30ms);
        return page.texts();
    }

    std::string importFolder() const { return appData.file("import"); }

    // The folders are declared before `page` and so destroyed after it: the bridge is gone before
    // the directories it reads and writes are.
    test::TempDir appData;
    test::TempDir files;
    test::Page page;
    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
};

// The entries of a files-imported event.
json filesPicked(const std::string& script) {
    const std::string head = "KivNative && KivNative.onFilesPicked && KivNative.onFilesPicked(";
    // A script of another shape gives JSON null, and a bad payload gives a discarded value because
    // parsing runs with exceptions off. Neither is an array, so callers notice both through
    // is_array() or the size.
    if (!script.starts_with(head) || !script.ends_with(")")) return nullptr;
    // What remains is the text between the head and the closing parenthesis, hence the extra 1
    // taken off the length.
    return json::parse(script.substr(head.size(), script.size() - head.size() - 1), nullptr, false);
}

// Whole seconds since the epoch, the same unit as the number at the front of an imported file's
// name, so the two can be compared directly.
int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST_F(FileExchangeTest, ImportCopiesTheChosenBooksAndRaisesOneEvent) {
    const std::string first = files.write("a book.epub", "EPUB bytes");
    const std::string second = files.write("笔记.txt", "第一行\n");
    panels->openAnswers.push_back({first, second});

    // The import picks its own time, so the test can only bracket it: read the clock before the
    // call and again after the event, then expect the stamp in between. Both ends are inclusive,
    // since all three usually fall in the same second.
    const int64_t before = now();
    send({{"method", "pickFiles"}, {"args", json::object()}});
    // This holds only while nothing has pumped the main queue since the send, so it must stay
    // ahead of `settle`.
    EXPECT_TRUE(panels->calls.empty()) << "the panel opens from the main queue, not inside the handler";
    auto scripts = settle(1);
    const int64_t after = now();

    ASSERT_EQ(panels->calls.size(), 1u);
    const auto& call = panels->calls[0];
    EXPECT_FALSE(call.save);
    EXPECT_EQ(call.parent, page.view) << "modal on the bridge's own window";
    EXPECT_TRUE(call.open.canChooseFiles);
    EXPECT_FALSE(call.open.canChooseDirectories);
    EXPECT_TRUE(call.open.allowsMultipleSelection);
    // The vectors are compared element by element, so the order of the extensions counts as well
    // as the set.
    EXPECT_EQ(call.open.fileTypes, (std::vector<std::string>{"txt", "epub", "pdf", "mobi", "azw3", "azw", "docx",
                                                              "md", "markdown", "html", "htm"}));

    ASSERT_EQ(scripts.size(), 1u);
    json entries = filesPicked(scripts[0]);
    ASSERT_TRUE(entries.is_array()) << scripts[0];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["name"], "a book.epub");
    EXPECT_EQ(entries[1]["name"], "笔记.txt");
    const std::string url0 = entries[0]["url"];
    const std::string url1 = entries[1]["url"];
    ASSERT_TRUE(url0.starts_with("/import/")) << url0;
    // "/import/" is 8 characters long, and the first dash ends the stamp: "/import/1700000000-0-a
    // book.epub" gives "1700000000". Dashes later in a book's own name do no harm.
    const std::string seconds = url0.substr(8, url0.find('-') - 8);
    EXPECT_GE(std::stoll(seconds), before);
    EXPECT_LE(std::stoll(seconds), after);
    EXPECT_EQ(url0, "/import/" + seconds + "-0-a book.epub") << "spaces stay unescaped";
    EXPECT_EQ(url1, "/import/" + seconds + "-1-笔记.txt");
    EXPECT_EQ(files::read(importFolder() + "/" + seconds + "-0-a book.epub"), "EPUB bytes");
    EXPECT_EQ(files::read(importFolder() + "/" + seconds + "-1-笔记.txt"), "第一行\n");
}

// Copying a book must not hold up the page: a call the page makes once the copy has started
// is answered before the copy's own event, however long the copy takes.
TEST_F(FileExchangeTest, ACallMadeDuringALargeImportIsAnsweredFirst) {
    const std::string big = files.file("big.epub");
    {
        // The inner scope closes the descriptor before the import opens the file. Growing an empty
        // file with ftruncate makes 1 GiB without writing it, so only the copy under test is slow.
        UniqueFd out(::open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(out);
        ASSERT_EQ(::ftruncate(out.get(), off_t{1} << 30), 0);  // sparse, but its copy is written out whole
    }
    panels->openAnswers.push_back({big});
    panels->afterOpenAnswer = [this] {
        // The call goes through the main queue instead of being sent from inside the hook, so it
        // is handled only if the copy leaves that queue free to run.
        runOnMain([this] { send({{"id", "during"}, {"method", "browserDirGet"}, {"args", json::object()}}); });
    };
    send({{"method", "pickFiles"}, {"args", json::object()}});
    // `settle` is not used here: writing out 1 GiB can take long, so the wait gets its own limit
    // of 60 s. Two scripts are due, the reply to "during" and the import event, as pickFiles was
    // sent without an id.
    ASSERT_TRUE(test::pumpUntil([&] { return page.scripts->size() >= 2; }, 60s));
    auto scripts = page.texts();
    auto reply = test::parseReply(scripts[0]);
    ASSERT_TRUE(reply) << "the import's event came first: " << scripts[0].substr(0, 80);
    EXPECT_EQ(reply->id, "during");
    auto entries = filesPicked(scripts[1]);
    ASSERT_EQ(entries.size(), 1u);
    const std::string stored = entries[0]["url"].get<std::string>().substr(std::string("/import/").size());
    // The full size shows that the event is raised after the copy is complete, not when it starts.
    EXPECT_EQ(std::filesystem::file_size(importFolder() + "/" + stored), uintmax_t{1} << 30);
}

TEST_F(FileExchangeTest, CancellingTheImportRaisesNothing) {
    panels->openAnswers.push_back({});
    // An empty answer stands for a cancelled panel. The message carries an id, yet no script may
    // follow: pickFiles reports through its event alone.
    send({{"id", "r1"}, {"method", "pickFiles"}});
    EXPECT_TRUE(settle(0).empty());
    EXPECT_EQ(panels->calls.size(), 1u);
    // The import folder may have been created or not; what matters is that nothing was put into
    // it.
    EXPECT_FALSE(std::filesystem::exists(importFolder()) && !std::filesystem::is_empty(importFolder()));
}

// A copy carries the digest and size of what was stored; a failed one is still listed, without.
TEST_F(FileExchangeTest, ImportCopiesCarryTheirDigestAndFailedOnesAreStillListed) {
    const std::string book = files.write("book.txt", "new");
    const std::string good = files.write("abc.epub", "abc");
    std::filesystem::create_directories(importFolder());
    // This takes the very name the first book will get: stamp 1700000000, position 0, "book.txt".
    // The import must then leave the file as it is, though the source says "new".
    files::writeAtomic(importFolder() + "/1700000000-0-book.txt", "older");
    // Calling importFiles directly fixes the stamp, so the names are known beforehand. The number
    // after it is the position in the chosen list, and a failed copy still uses one up: the
    // vanished book takes 1 and abc.epub gets 2.
    auto entries = importFiles({book, files.file("vanished.epub"), good}, importFolder(), 1700000000);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].url, "/import/1700000000-0-book.txt");
    EXPECT_EQ(entries[1].url, "/import/1700000000-1-vanished.epub");
    EXPECT_EQ(entries[2].url, "/import/1700000000-2-abc.epub");
    EXPECT_EQ(files::read(importFolder() + "/1700000000-0-book.txt"), "older") << "an existing copy is kept";
    EXPECT_FALSE(std::filesystem::exists(importFolder() + "/1700000000-1-vanished.epub"));

    json listed = filesPicked(filesPickedScript(entries));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_FALSE(listed[0].contains("sha256")) << "the older copy's digest would name another book";
    EXPECT_FALSE(listed[1].contains("sha256"));
    // The well-known SHA-256 of the three bytes "abc".
    EXPECT_EQ(listed[2]["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(listed[2]["size"], 3);
}

// File names are bytes; the page takes text. A name in another encoding (GBK from an old
// archive) or in none must not cost the user the whole list or the file.
TEST_F(FileExchangeTest, NamesThatAreNotUtf8ArriveAsTextWithAnAddressThatServesThem) {
    const std::string gbk = files.write("\xc9\xbd\xd3\xea.txt", "山雨欲来");  // 山雨 in GBK
    const std::string broken = files.write("x\xff.md", "broken");
    const std::string plain = files.write("plain.epub", "epub");
    panels->openAnswers.push_back({gbk, broken, plain});
    send({{"method", "pickFiles"}, {"args", json::object()}});
    auto scripts = settle(1);
    ASSERT_EQ(scripts.size(), 1u);
    json entries = filesPicked(scripts[0]);
    ASSERT_TRUE(entries.is_array()) << scripts[0];
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["name"], "山雨.txt");
    EXPECT_EQ(entries[1]["name"], "x\uFFFD.md");
    EXPECT_EQ(entries[2]["name"], "plain.epub");
    const std::vector<std::string> contents = {"山雨欲来", "broken", "epub"};
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string url = entries[i]["url"];
        ASSERT_TRUE(url.starts_with("/import/")) << url;
        // Reading the file back by the name in the address proves that the copy is stored under
        // the converted text name. Had it kept the source's raw bytes, the address would point at
        // nothing.
        EXPECT_EQ(files::read(importFolder() + "/" + url.substr(8)), contents[i]) << url;
    }
}

TEST_F(FileExchangeTest, AChosenPathThatIsNotTextIsRefusedWithANotice) {
    const std::string folder = files.file("\xc9\xbd\xd3\xea");
    std::filesystem::create_directories(folder);
    // The answers are used in order: the first call gets the folder with the GBK name, the second
    // a readable one. The single script therefore belongs to the second call, and the notice to
    // the first.
    panels->openAnswers.push_back({folder});
    panels->openAnswers.push_back({files.path()});
    send({{"method", "pickPath"}, {"args", {{"kind", "dir"}}}});
    send({{"method", "pickPath"}, {"args", {{"kind", "dir"}}}});
    auto scripts = settle(1);
    ASSERT_EQ(scripts.size(), 1u) << "the second, readable path still arrives";
    // The expected path goes through dump() because the script carries it as a quoted and escaped
    // JSON string.
    EXPECT_EQ(scripts[0], "KivNative && KivNative.onPathPicked && KivNative.onPathPicked(\"dir\", " +
                              nlohmann::json(files.path()).dump() + ")");
    ASSERT_EQ(panels->notices.size(), 1u);
    EXPECT_EQ(panels->notices[0].first, page.view);
    EXPECT_EQ(panels->notices[0].second, "无法使用“" + files.path() +
                                             "/山雨”：它的路径里有不是 UTF-8 文字的名称。请把它或它所在的文件夹改名后再选。");
}

TEST_F(FileExchangeTest, SaveFileWritesTheDecodedBytesOrSaysWhyNot) {
    // The length is given because the data starts with a NUL byte, which would end a plain literal
    // at once: 00 FF 10 and the three UTF-8 bytes of 第 make 6.
    const std::string binary("\x00\xff\x10第", 6);
    // The old content is longer than the 6 bytes that replace it, so an overwrite that did not
    // truncate would leave a tail and fail the comparison.
    files.write("existing.bin", "a much longer older content");
    struct Case {
        json args;
        std::optional<std::string> destination;
        bool ok;
        std::string value;  // for ok: the expected file content; else the reply text
        std::string suggested;
        std::string shown = {};  // for ok: the path in the reply, when it is not the destination's bytes
    };
    // The base64 rows mark how strict decoding is: "YWJj\nZGVm" fails for its line break and
    // "YWJjZA" for its missing "==", while an absent value writes an empty file. A name that is
    // missing or not a string becomes "export.txt".
    const std::vector<Case> cases = {
        {{{"name", "notes.txt"}, {"base64", "56ys5LiA56ugCg=="}}, files.file("notes.txt"), true, "第一章\n", "notes.txt"},
        {{{"name", "existing.bin"}, {"base64", "AP8Q56ys"}}, files.file("existing.bin"), true, binary, "existing.bin"},
        {{{"name", "empty.txt"}}, files.file("empty.txt"), true, "", "empty.txt"},
        {{{"base64", "YWJj"}}, files.file("export.txt"), true, "abc", "export.txt"},
        {{{"name", 7}, {"base64", "YWJj"}}, files.file("seven.txt"), true, "abc", "export.txt"},
        {{{"name", "lines.txt"}, {"base64", "YWJj\nZGVm"}}, files.file("lines.txt"), false, "数据解码失败", "lines.txt"},
        {{{"name", "pad.txt"}, {"base64", "YWJjZA"}}, files.file("pad.txt"), false, "数据解码失败", "pad.txt"},
        {{{"name", "cancel.txt"}, {"base64", "YWJj"}}, std::nullopt, false, "已取消", "cancel.txt"},
        {{{"name", "x.txt"}, {"base64", "YWJj"}}, files.file("missing/x.txt"), false,
         "未能存储文件“x.txt”，因为它所在的文件夹不存在。", "x.txt"},
        // A destination named in GBK is written, and the page is shown its name as text.
        {{{"name", "gbk.txt"}, {"base64", "YWJj"}}, files.file("\xc9\xbd\xd3\xea.txt"), true, "abc", "gbk.txt",
         files.file("山雨.txt")},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        panels->saveAnswers.push_back(c.destination);
        const std::string id = "r" + std::to_string(i);
        send({{"id", id}, {"method", "saveFile"}, {"args", c.args}});
        auto scripts = settle(i + 1);
        ASSERT_EQ(scripts.size(), i + 1) << c.args.dump();
        auto reply = test::parseReply(scripts[i]);
        ASSERT_TRUE(reply) << scripts[i];
        EXPECT_EQ(reply->id, id);
        EXPECT_EQ(reply->ok, c.ok) << c.args.dump();
        // Each case must open exactly one panel, or index i would no longer match. That includes
        // the rows with bad base64: the user is asked for a destination even when the data cannot
        // be decoded.
        EXPECT_EQ(panels->calls[i].saveOptions.suggestedName, c.suggested);
        EXPECT_EQ(panels->calls[i].parent, page.view);
        if (c.ok) {
            EXPECT_EQ(reply->value, c.shown.empty() ? *c.destination : c.shown);
            EXPECT_EQ(files::read(*c.destination), c.value) << c.args.dump();
        } else {
            EXPECT_EQ(reply->value, c.value) << c.args.dump();
            if (c.destination) {
                EXPECT_FALSE(std::filesystem::exists(*c.destination)) << "nothing written";
            }
        }
    }
}

TEST_F(FileExchangeTest, PickPathOffersWhatTheKindAllowsAndReportsThePath) {
    struct Case {
        json args;
        std::string kind;
        bool files;
        bool folders;
        std::vector<std::string> types;
    };
    // A kind that is missing or not a string counts as "dir". An unknown one such as "fonts" is
    // passed back unchanged, but its panel offers neither files nor folders.
    const std::vector<Case> cases = {
        {json::object(), "dir", false, true, {}},
        {{{"kind", 5}}, "dir", false, true, {}},
        {{{"kind", "dir"}}, "dir", false, true, {}},
        {{{"kind", "dlDir"}}, "dlDir", false, true, {}},
        {{{"kind", "exe"}}, "exe", true, false, {}},
        {{{"kind", "zip"}}, "zip", true, false, {"zip"}},
        {{{"kind", "audio"}}, "audio", true, false, {"wav", "wave"}},
        {{{"kind", "fonts"}}, "fonts", false, false, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // The answer ends in a slash and the expected script does not: "/chosen/zip/" must reach
        // the page as "/chosen/zip".
        panels->openAnswers.push_back({"/chosen/" + c.kind + "/"});
        send({{"method", "pickPath"}, {"args", c.args}});
        auto scripts = settle(i + 1);
        ASSERT_EQ(panels->calls.size(), i + 1);
        const auto& options = panels->calls[i].open;
        EXPECT_EQ(options.canChooseFiles, c.files) << c.args.dump();
        EXPECT_EQ(options.canChooseDirectories, c.folders) << c.args.dump();
        EXPECT_EQ(options.fileTypes, c.types) << c.args.dump();
        EXPECT_FALSE(options.allowsMultipleSelection);
        ASSERT_EQ(scripts.size(), i + 1);
        EXPECT_EQ(scripts[i], "KivNative && KivNative.onPathPicked && KivNative.onPathPicked(\"" + c.kind +
                                  "\", \"/chosen/" + c.kind + "\")");
    }
}

TEST_F(FileExchangeTest, PickPathWithAnIdRepliesTrueAtOnceAndCancellingRaisesNothing) {
    panels->openAnswers.push_back({});
    send({{"id", "r9"}, {"method", "pickPath"}, {"args", {{"kind", "zip"}}}});
    // The one script is the reply. Its `true` says nothing about the choice, which would come as a
    // separate onPathPicked event, and a cancelled panel raises none.
    auto scripts = settle(1);
    ASSERT_EQ(scripts.size(), 1u);
    auto reply = test::parseReply(scripts[0]);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, "r9");
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->value, true);
}

TEST_F(FileExchangeTest, ClosedWindowsGetNoPanel) {
    {
        // Both calls are accepted while the page lives, but it is destroyed before the main queue
        // runs. The queued work must then find the window gone and open nothing.
        test::Page closing;
        closing.bridge->didReceive(json{{"id", "r1"}, {"method", "saveFile"}}.dump());
        closing.bridge->didReceive(json{{"method", "pickFiles"}}.dump());
    }
    test::pumpFor(50ms);
    EXPECT_TRUE(panels->calls.empty());
}

TEST_F(FileExchangeTest, WithoutPanelsCallsStillSettle) {
    platform::setPanels(nullptr);
    send({{"id", "r1"}, {"method", "saveFile"}, {"args", {{"base64", "YWJj"}}}});
    send({{"id", "r2"}, {"method", "pickPath"}});
    send({{"method", "pickFiles"}});
    // With no panel provider saveFile answers as if the user had cancelled, and pickPath still
    // replies `true`. pickFiles has no id and nothing to report, so a third script would be an
    // error.
    auto scripts = settle(2);
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(test::parseReply(scripts[0])->value, "已取消");
    EXPECT_EQ(test::parseReply(scripts[1])->value, true);
}

TEST_F(FileExchangeTest, OpenUrlHandsOnlyWebAndMailAddressesToTheDesktop) {
    auto opened = std::make_shared<std::vector<std::string>>();
    platform::setDesktopOpener([opened](const std::string& uri) { opened->push_back(uri); });
    test::LogCapture log;
    const std::vector<json> allowed = {"https://example.com/opds?page=2", "http://192.168.1.5:8080/",
                                       "mailto:reader@example.com", "HTTPS://EXAMPLE.COM/"};
    const std::vector<json> refused = {"file:///etc/passwd", "javascript:alert(1)", "smb://nas/books"};
    // These are dropped without a log line, unlike the refused ones, which log their scheme: a
    // path without a scheme, plain words, an address with an unescaped non-ASCII character, and
    // values that are empty or not strings.
    const std::vector<json> ignored = {"/etc/passwd", "not an address", "https://example.com/书", "", 5, nullptr};
    for (const auto& url : allowed) send({{"method", "openURL"}, {"args", {{"url", url}}}});
    for (const auto& url : refused) send({{"method", "openURL"}, {"args", {{"url", url}}}});
    for (const auto& url : ignored) send({{"method", "openURL"}, {"args", {{"url", url}}}});
    send({{"id", "r1"}, {"method", "openURL"}, {"args", json::object()}});
    platform::setDesktopOpener(nullptr);

    std::vector<std::string> expected;
    expected.reserve(allowed.size());
    for (const auto& url : allowed) expected.push_back(url);
    EXPECT_EQ(*opened, expected);
    EXPECT_TRUE(settle(0).empty()) << "openURL answers nothing";
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[KivApp] openURL refused an address with the scheme \"file\"",
                               "[KivApp] openURL refused an address with the scheme \"javascript\"",
                               "[KivApp] openURL refused an address with the scheme \"smb\"",
                           }));
}

TEST_F(FileExchangeTest, BrowserDownloadFolderFollowsTheSetting) {
    const std::string fallback = paths::join(paths::downloadsDir(), "岚卷");
    const std::string chosen = files.path();
    struct Step {
        json message;
        std::string reply;
        std::optional<std::string> stored;
    };
    // The steps share one setting, so their order matters. A folder that does not exist is stored
    // as given, but the reply falls back to the default. An empty or missing path removes the
    // setting, and `chosen` is set again before each removal so that there is something to remove.
    const std::vector<Step> steps = {
        {{{"method", "browserDirGet"}}, fallback, std::nullopt},
        {{{"method", "browserDirSet"}, {"args", {{"path", chosen}}}}, chosen, chosen},
        {{{"method", "browserDirGet"}}, chosen, chosen},
        {{{"method", "browserDirSet"}, {"args", {{"path", "/no/such/folder"}}}}, fallback, "/no/such/folder"},
        {{{"method", "browserDirSet"}, {"args", {{"path", chosen}}}}, chosen, chosen},
        {{{"method", "browserDirSet"}, {"args", {{"path", ""}}}}, fallback, std::nullopt},
        {{{"method", "browserDirSet"}, {"args", {{"path", chosen}}}}, chosen, chosen},
        {{{"method", "browserDirSet"}}, fallback, std::nullopt},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        json message = steps[i].message;
        message["id"] = "r" + std::to_string(i);
        send(message);
        auto scripts = settle(i + 1);
        ASSERT_EQ(scripts.size(), i + 1);
        auto reply = test::parseReply(scripts[i]);
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->ok);
        EXPECT_EQ(reply->value, steps[i].reply) << message.dump();
        EXPECT_EQ(Settings::shared().get("kivDownloadDir"), steps[i].stored) << message.dump();
    }
    EXPECT_FALSE(std::filesystem::exists(fallback)) << "the default folder is not created here";
}

}  // namespace
}  // namespace kiv
