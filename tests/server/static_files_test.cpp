// Static answers over real sockets: heads byte for byte, content types, ranges, path rules.
#include <fcntl.h>
#include <unistd.h>

#include "server/static_files.h"
#include "server_test_support.h"

namespace kiv::test {
namespace {

// Requests files from a running server and compares whole answers with heads built by fullHead, so
// a change in header order or spelling fails too. webFile writes into a www folder shared by the
// whole test program, while the import folder belongs to each test's own data folder. Files of
// earlier cases may therefore still be in www, and each case writes what it relies on. The range
// cases use a body that repeats the alphabet, so a slice that is off by one differs. The last
// cases call parseRange directly.
std::string thousandBytes() {
    std::string content;
    for (int i = 0; i < 1000; ++i) content.push_back(static_cast<char>('a' + i % 26));
    return content;
}

// The length is that of the body sent, which for a 206 is the slice and not the file. A range must
// be a complete header line with its own line end, because it is inserted as it is before
// Accept-Ranges.
std::string fullHead(const std::string& status, const std::string& type, size_t length, const std::string& range = "") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(length) +
           "\r\n" + range +
           "Accept-Ranges: bytes\r\nCache-Control: no-cache\r\nAccess-Control-Allow-Origin: *\r\nConnection: "
           "close\r\n\r\n";
}

// 9 is the length of "not found".
const std::string kNotFound = fullHead("404 Not Found", "text/plain; charset=utf-8", 9) + "not found";

using StaticFilesTest = ServerFixture;

TEST_F(StaticFilesTest, RootServesIndexWithExactHead) {
    webFile("index.html", "<h1>kernel</h1>");
    EXPECT_EQ(get(port(), "/").raw, fullHead("200 OK", "text/html; charset=utf-8", 15) + "<h1>kernel</h1>");
    EXPECT_EQ(get(port(), "/index.html").raw, fullHead("200 OK", "text/html; charset=utf-8", 15) + "<h1>kernel</h1>");
}

TEST_F(StaticFilesTest, ContentTypeFollowsLowercasedExtension) {
    struct Case {
        std::string name;
        std::string type;
    };
    // The extension is matched after lowercasing, and .woff shares the type of .woff2. Unknown
    // extensions and names without one fall back to application/octet-stream. In "t/v1.2/plain"
    // the dot belongs to a folder, so it must not count as an extension.
    const Case cases[] = {
        {"t/a.html", "text/html; charset=utf-8"},
        {"t/a.HTM", "text/html; charset=utf-8"},
        {"t/a.js", "application/javascript; charset=utf-8"},
        {"t/a.css", "text/css; charset=utf-8"},
        {"t/a.json", "application/json; charset=utf-8"},
        {"t/a.svg", "image/svg+xml"},
        {"t/a.png", "image/png"},
        {"t/a.jpg", "image/jpeg"},
        {"t/a.Jpeg", "image/jpeg"},
        {"t/a.gif", "image/gif"},
        {"t/A.WOFF", "font/woff2"},
        {"t/a.woff2", "font/woff2"},
        {"t/a.mp3", "audio/mpeg"},
        {"t/a.wav", "audio/wav"},
        {"t/a.txt", "text/plain; charset=utf-8"},
        {"t/a.icns", "image/x-icns"},
        {"t/book.epub", "application/octet-stream"},
        {"t/noextension", "application/octet-stream"},
        {"t/v1.2/plain", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        webFile(c.name, "x");
        Answer answer = get(port(), "/" + c.name);
        EXPECT_EQ(answer.raw, fullHead("200 OK", c.type, 1) + "x") << c.name;
    }
}

TEST_F(StaticFilesTest, QueryIsIgnored) {
    webFile("app.js", "run()");
    EXPECT_EQ(get(port(), "/app.js?v=3").raw, fullHead("200 OK", "application/javascript; charset=utf-8", 5) + "run()");
}

TEST_F(StaticFilesTest, ImportedCopyIsFoundByItsEscapedName) {
    // The name on disk has a real space, so the request finds it only after %20 is decoded.
    ASSERT_TRUE(files::writeAtomic(server().importRoot() + "/My Book.epub", "EPUB"));
    EXPECT_EQ(get(port(), "/import/My%20Book.epub").raw, fullHead("200 OK", "application/octet-stream", 4) + "EPUB");
    EXPECT_EQ(get(port(), "/import/Missing.epub").raw, kNotFound);
}

TEST_F(StaticFilesTest, MalformedEscapesAreKeptAsWritten) {
    // Both names contain the percent sign itself on disk. In "100%.txt" the two characters after
    // it are not hex digits, so the path is looked up undecoded.
    webFile("100%.txt", "full");
    webFile("%FF.txt", "raw");
    EXPECT_EQ(get(port(), "/100%.txt").body, "full");
    // %FF decodes to a byte that is not UTF-8, so the escape stays as it was.
    EXPECT_EQ(get(port(), "/%FF.txt").body, "raw");
}

TEST_F(StaticFilesTest, PathsThatLeaveTheRootsAreNotFound) {
    // These files lie right beside the www and import folders. A ".." that got through would find
    // a real file, so the 404 cannot come from the file merely being absent.
    testResources().write("secret", "key");
    ASSERT_TRUE(files::writeAtomic(appData.file("secret"), "key"));
    webFile("index.html", "<h1>kernel</h1>");
    // The dots appear plain and escaped in both letter cases, and one target escapes the slash as
    // well. "/a/.." only leads back to the root and is refused all the same. With %00, a name cut
    // at the zero byte would turn into the existing index.html.
    for (const char* target : {"/../secret", "/%2e%2e/secret", "/%2E%2E/secret", "/a/..", "/import/../secret",
                               "/import/%2e%2e/secret", "/x/%2e%2e%2f..%2fsecret", "/index.html%00.png"}) {
        EXPECT_EQ(get(port(), target).raw, kNotFound) << target;
    }
}

TEST_F(StaticFilesTest, FoldersAndMissingFilesGetTheSameHeadLayout) {
    // Creates the folder, so that the "/dir" request below meets a real directory and not a
    // missing name.
    webFile("dir/inner.txt", "x");
    EXPECT_EQ(get(port(), "/nothing-here.js").raw, kNotFound);
    EXPECT_EQ(get(port(), "/dir").raw, kNotFound);
    EXPECT_EQ(get(port(), "/import/").raw, kNotFound);
    // A Range header does not change a 404.
    EXPECT_EQ(get(port(), "/nothing-here.js", "Range: bytes=0-3\r\n").raw, kNotFound);
}

TEST_F(StaticFilesTest, OnlyGetIsAnswered) {
    webFile("index.html", "<h1>kernel</h1>");
    // The lowercase "get" shows that the method is compared with its case.
    for (const char* method : {"HEAD", "POST", "OPTIONS", "PUT", "get"}) {
        RawClient client(port());
        client.send(std::string(method) + " /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                    "\r\nContent-Length: 0\r\n\r\n");
        EXPECT_EQ(client.readAll(), "") << method;
        // An empty result alone could also mean that the read timed out. This tells a closed
        // connection from a silent one.
        EXPECT_TRUE(client.closedByPeer()) << method;
    }
}

TEST_F(StaticFilesTest, RequestLineWithoutTargetGetsNoAnswer) {
    RawClient client(port());
    // The request line has no space, so its target is empty. The Host header is valid, which
    // leaves the missing target as the reason for the silence.
    client.send("GET\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n");
    EXPECT_EQ(client.readAll(), "");
    EXPECT_TRUE(client.closedByPeer());
}

TEST_F(StaticFilesTest, RangeTable) {
    const std::string content = thousandBytes();
    webFile("range.bin", content);
    struct Case {
        std::string header;
        int64_t start;  // -1: the full 200 answer
        // Exclusive, unlike the number in the header: "bytes=0-99" gives 0 and 100.
        int64_t end;
    };
    // A suffix counts from the end: -100 starts at 1000 - 100 = 900, and -2000 stops at 0. An end
    // past the file is cut to 1000, an unreadable end counts as open, and the unit name is not
    // checked. A range that starts past the end, runs backwards or lists several parts is ignored,
    // and the full file is sent with 200.
    const Case cases[] = {
        {"Range: bytes=0-99", 0, 100},
        {"Range: bytes=500-", 500, 1000},
        {"Range: bytes=-100", 900, 1000},
        {"Range: bytes=-2000", 0, 1000},
        {"Range: bytes=900-5000", 900, 1000},
        {"Range: bytes=5-abc", 5, 1000},
        {"Range: bytes=+10-+19", 10, 20},
        {"Range: bytes= \t10-19 ", 10, 20},
        {"RANGE: bytes=0-0", 0, 1},
        {"Range: items=3-4", 3, 5},
        {"Range: bytes=999-999", 999, 1000},
        {"Range: bytes=1000-", -1, 0},
        {"Range: bytes=5-3", -1, 0},
        {"Range: bytes=-0", -1, 0},
        {"Range: bytes=-", -1, 0},
        {"Range: bytes=0-1,5-6", -1, 0},
        {"Range: bytes=--5", -1, 0},
        {"Range: bytes=abc-5", -1, 0},
        {"Range: 0-9", -1, 0},
    };
    for (const auto& c : cases) {
        Answer answer = get(port(), "/range.bin", c.header + "\r\n");
        if (c.start < 0) {
            EXPECT_EQ(answer.raw, fullHead("200 OK", "application/octet-stream", 1000) + content) << c.header;
            continue;
        }
        // Content-Range names the last byte sent, hence the minus one: 900 to 1000 is written as
        // "bytes 900-999/1000".
        std::string range = "Content-Range: bytes " + std::to_string(c.start) + "-" + std::to_string(c.end - 1) + "/1000\r\n";
        std::string body = content.substr(static_cast<size_t>(c.start), static_cast<size_t>(c.end - c.start));
        EXPECT_EQ(answer.raw, fullHead("206 Partial Content", "application/octet-stream", body.size(), range) + body)
            << c.header;
    }
}

TEST_F(StaticFilesTest, OnlyTheFirstRangeHeaderCounts) {
    webFile("range.bin", thousandBytes());
    Answer answer = get(port(), "/range.bin", "Range: bytes=0-1\r\nRange: bytes=2-3\r\n");
    EXPECT_EQ(answer.headers["Content-Range"], "bytes 0-1/1000");
}

TEST_F(StaticFilesTest, RangeBeyondFourGigabytesOfASparseFile) {
    // The offset needs 64 bits; the file is sparse, so it costs no disk.
    const int64_t size = (int64_t{5} << 30) + 10;
    const std::string marker = "MARKER";
    std::string path = webFile("big.mp3", "");
    {
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        // Extends the empty file to 5 GiB plus 10 bytes without writing data. The unwritten part
        // reads as zeros.
        ASSERT_EQ(::ftruncate(fd.get(), size), 0);
        // Starting 8 bytes before the end, the 6-byte marker leaves two zeros behind it. The last
        // ten bytes are thus two zeros, the marker and two zeros.
        ASSERT_EQ(::pwrite(fd.get(), marker.data(), marker.size(), size - 8), static_cast<ssize_t>(marker.size()));
    }
    // The slice starts at exactly 5 GiB. An offset cut to 32 bits would land at 1 GiB, where there
    // are only zeros, and the marker would be missing from the body.
    Answer answer = get(port(), "/big.mp3", "Range: bytes=-10\r\n");
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(answer.headers["Content-Range"],
              "bytes " + std::to_string(size - 10) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
    EXPECT_EQ(answer.headers["Content-Type"], "audio/mpeg");
    EXPECT_EQ(answer.body, std::string(2, '\0') + marker + std::string(2, '\0'));
}

TEST_F(StaticFilesTest, ProxyPathNeverReachesTheFiles) {
    const std::string decoy = "must not be served from disk";
    // The decoys exist under the requested names, so a lookup on disk would succeed and show up in
    // the answer. The second name shares only its beginning with the proxy path and must not be
    // served either.
    webFile("__kiv_proxy", decoy);
    webFile("__kiv_proxy_notes.txt", decoy);
    for (const char* target : {"/__kiv_proxy?url=http%3A%2F%2Fexample.invalid%2F", "/__kiv_proxy",
                               "/__kiv_proxy_notes.txt"}) {
        std::string raw = roundTrip(port(), getRequest(port(), target));
        EXPECT_TRUE(raw.starts_with("HTTP/1.1 ")) << target;
        EXPECT_EQ(raw.find(decoy), std::string::npos) << target;
    }
}

// With a size of 0 there is no byte to name, so even an open range from 0 and a suffix give no
// range.
TEST(ParseRange, EmptyFileHasNoRange) {
    EXPECT_FALSE(http::parseRange("Range: bytes=0-", 0));
    EXPECT_FALSE(http::parseRange("Range: bytes=-5", 0));
    EXPECT_FALSE(http::parseRange("Range: bytes=0-0", 0));
}

TEST(ParseRange, HugeNumbersDoNotOverflow) {
    // The number is the largest 64-bit signed value. Subtracting it from 100 gives a negative
    // start, which is raised to 0.
    auto suffix = http::parseRange("Range: bytes=-9223372036854775807", 100);
    ASSERT_TRUE(suffix);
    EXPECT_EQ(suffix->start, 0);
    EXPECT_EQ(suffix->end, 100);
    // The end in the header is inclusive, so adding one to this value before limiting it to the
    // size would overflow.
    auto open = http::parseRange("Range: bytes=10-9223372036854775807", 100);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->end, 100);
    // Twenty digits do not fit 64 bits, so the start is unreadable and there is no range.
    EXPECT_FALSE(http::parseRange("Range: bytes=99999999999999999999-", 100));
}

}  // namespace
}  // namespace kiv::test
