// The fetch proxy over real sockets, against real upstream sites started by the tests.
#include <atomic>
#include <condition_variable>

#include "proxy_test_support.h"
#include "common/settings.h"
#include "server/proxy_answer_body.h"
#include "server/proxy_session.h"

namespace kiv::test {
namespace {

using ProxyTest = ServerFixture;

std::string ownOrigin(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// The targets fail in different ways: no url parameter (extra headers alone do not make a
// request), a url without a value, a scheme other than http or https, no host, no scheme, and
// bytes that are not UTF-8. The answer is the same 400 for each, so a page cannot tell them apart.
TEST_F(ProxyTest, UnusableTargetsGetBadProxyUrlAndTheConnectionCloses) {
    const std::vector<std::string> paths = {
        "/__kiv_proxy",
        "/__kiv_proxy?h=e30%3D",
        "/__kiv_proxy?url",
        "/__kiv_proxy?url=",
        "/__kiv_proxy?url=" + encodeComponent("ftp://example.com/book.epub"),
        "/__kiv_proxy?url=" + encodeComponent("https:///book.epub"),
        "/__kiv_proxy?url=" + encodeComponent("https:book.epub"),
        "/__kiv_proxy?url=" + encodeComponent("books/list"),
        "/__kiv_proxy?url=%FF%FE",
    };
    for (const auto& path : paths) {
        // A raw client rather than proxyRequest, because the closed connection is checked on the
        // same socket after the answer has been read.
        RawClient client(port());
        client.send(getRequest(port(), path));
        Answer answer = parseAnswer(client.readAll());
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 400 Bad Request") << path;
        EXPECT_EQ(answer.headers["Content-Type"], "text/plain; charset=utf-8") << path;
        EXPECT_EQ(answer.body, "bad proxy url") << path;
        EXPECT_TRUE(client.closedByPeer()) << path;
    }
}

// The chain is /first (302), /second (301), then the page itself. The status, type and body must
// come from the last hop, and X-Kiv-Final-Url tells the page where it ended up, which it needs to
// resolve relative links in the feed.
TEST_F(ProxyTest, RedirectsAreFollowedAndTheFinalAddressComesBack) {
    Upstream site;
    site.server.Get("/first", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/second", 302); });
    site.server.Get("/second", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/final%20page?q=a%2Bb", 301);
    });
    // httplib decodes the path before matching routes, so the handler is registered with a plain
    // space although the redirect says %20.
    site.server.Get("/final page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<feed/>", "application/atom+xml");
    });
    site.start();

    RawClient client(port());
    client.send(getRequest(port(), proxyPath(site.url("/first"))));
    Answer answer = parseAnswer(client.readAll());
    EXPECT_TRUE(client.closedByPeer()) << "the proxy closes the page's connection after its answer";
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.body, "<feed/>");
    EXPECT_EQ(answer.headers["Content-Type"], "application/atom+xml");
    // Encoded once more with the URL query set, so its own escapes show as %25.
    EXPECT_EQ(answer.headers["X-Kiv-Final-Url"],
              "http://127.0.0.1:" + std::to_string(site.port()) + "/final%2520page?q=a%252Bb");
    // A script that reads the answer across origins sees a custom header only if
    // Access-Control-Expose-Headers names it, so without the next line X-Kiv-Final-Url would
    // arrive but stay hidden.
    EXPECT_EQ(answer.headers["Access-Control-Allow-Origin"], "*");
    EXPECT_EQ(answer.headers["Access-Control-Expose-Headers"], "X-Kiv-Final-Url");
    EXPECT_EQ(answer.headers["Cache-Control"], "no-store");
}

// A site's HTML comes back under this server's own address. The sandbox policy gives such a
// document an opaque origin and no scripts, so it cannot act as one of the kernel's pages, and
// nosniff stops another type from being taken for HTML. Answers written by the proxy itself must
// carry both headers too.
TEST_F(ProxyTest, EveryAnswerIsSandboxedAndNotSniffed) {
    Upstream site;
    site.server.Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Security-Policy", "default-src *");
        res.set_content("<script>parent.kiv()</script>", "text/html");
    });
    site.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    site.start();
    // Four sources of an answer: a site's page, a site's error, a 502 for a port nobody listens
    // on, and a 400 for an unusable target.
    const std::vector<std::string> paths = {proxyPath(site.url("/page")), proxyPath(site.url("/missing")),
                                            proxyPath("http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/"),
                                            "/__kiv_proxy?url=" + encodeComponent("ftp://example.com/")};
    for (const auto& path : paths) {
        Answer answer = proxyRequest(port(), "GET", path);
        EXPECT_NE(answer.statusLine, "") << path;
        EXPECT_EQ(answer.headers["Content-Security-Policy"], "sandbox") << path << "\n" << answer.head;
        EXPECT_EQ(answer.headers["X-Content-Type-Options"], "nosniff") << path;
        // Searches the raw head, since a lookup by name gives one value and could hide a second
        // policy line.
        EXPECT_EQ(answer.head.find("default-src"), std::string::npos) << "the site's own policy is not passed on";
    }
}

TEST_F(ProxyTest, EncodedBodiesArriveDecodedAndOnlyTheContentTypeIsPassedBack) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "第" + std::to_string(i) + "章 ";
    const std::string packed = gzip(text);
    // The packed size must differ from the text's size, or the Content-Length check below could
    // not tell which of the two was sent.
    ASSERT_LT(packed.size(), text.size());
    Upstream site;
    site.server.Get("/book", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_header("Set-Cookie", "seen=1; Path=/book");
        res.set_header("X-Site", "private");
        res.set_content(packed, "application/x-test-book");
    });
    site.start();

    Answer answer = proxyRequest(port(), "GET", proxyPath(site.url("/book")));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.body, text);
    // The length must count the decoded bytes. With the gzip size a client would stop reading
    // part-way through the text.
    EXPECT_EQ(answer.headers["Content-Length"], std::to_string(text.size()));
    EXPECT_EQ(answer.headers["Content-Type"], "application/x-test-book");
    // A Content-Encoding line passed back would make the client unpack plain text. count() is used
    // because operator[] would add an empty entry and could not tell a missing header from an
    // empty one.
    EXPECT_EQ(answer.headers.count("Content-Encoding"), 0u);
    EXPECT_EQ(answer.headers.count("Set-Cookie"), 0u);
    EXPECT_EQ(answer.headers.count("X-Site"), 0u);
}

TEST_F(ProxyTest, LargeBodiesArriveWholeWithOrWithoutALength) {
    std::string book;
    // The first term alone repeats after 256 bytes; i / 4096 shifts the pattern by one for each 4
    // KB block, so neighbouring blocks that are swapped or repeated show up. Byte 0 is 0, byte 1
    // is 7919 % 256 = 239, and byte 4096 is 1 instead of 0.
    for (size_t i = 0; i < 3 * 1024 * 1024; ++i) book.push_back(static_cast<char>((i * 7919 + i / 4096) % 256));
    Upstream site;
    site.server.Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(book, "application/epub+zip");
    });
    site.server.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        sendChunked(res, book, "application/epub+zip");
    });
    site.start();
    for (const char* path : {"/sized", "/chunked"}) {
        Answer answer = proxyRequest(port(), "GET", proxyPath(site.url(path)));
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK") << path;
        // The chunked site never announces a length, yet the page gets one: the proxy has to
        // collect the body to its end before it can write the head.
        EXPECT_EQ(answer.headers["Content-Length"], std::to_string(book.size())) << path;
        // Compared inside EXPECT_TRUE so that a failure prints the size and not 3 MB of binary.
        EXPECT_TRUE(answer.body == book) << path << ": " << answer.body.size() << " bytes";
    }
}

// The number comes from the site, the text from the server's own table. Of the codes here, 201 and
// 204 read "OK", while 418 and 503 read "Error", whatever reason phrase the site sent.
TEST_F(ProxyTest, SiteStatusesPassThroughWithTheTableTexts) {
    struct Case {
        int code;
        std::string statusLine;
        std::string body;
    };
    const std::vector<Case> cases = {
        {404, "HTTP/1.1 404 Not Found", "no such book"},
        {418, "HTTP/1.1 418 Error", "teapot"},
        {204, "HTTP/1.1 204 OK", ""},
        {500, "HTTP/1.1 500 Internal Server Error", "boom"},
        {201, "HTTP/1.1 201 OK", "made"},
        {503, "HTTP/1.1 503 Error", "later"},
    };
    // Declared after the cases its handler captures by reference, so it is destroyed before them.
    Upstream site;
    site.server.Get(R"(/status/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        int code = std::stoi(req.matches[1]);
        res.status = code;
        for (const auto& c : cases) {
            // An empty body skips set_content, which would also set a Content-Type. The check for
            // the fallback type after the loop depends on the 204 answer having none.
            if (c.code == code && !c.body.empty()) res.set_content(c.body, "text/plain");
        }
    });
    site.start();

    for (const auto& c : cases) {
        Answer answer = proxyRequest(port(), "GET", proxyPath(site.url("/status/" + std::to_string(c.code))));
        EXPECT_EQ(answer.statusLine, c.statusLine);
        EXPECT_EQ(answer.body, c.body) << c.code;
        EXPECT_EQ(answer.headers["Content-Length"], std::to_string(c.body.size())) << c.code;
    }
    Answer empty = proxyRequest(port(), "GET", proxyPath(site.url("/status/204")));
    EXPECT_EQ(empty.headers["Content-Type"], "application/octet-stream") << "no type from the site";
}

TEST_F(ProxyTest, PageHeadersAreForwardedExceptTheSkippedOnes) {
    Upstream site;
    site.server.Get("/headers", site.recorder());
    site.start();

    // Origin and Sec-Fetch-Site must name this server's own page here, or the request would be
    // refused with 403 before any header is copied. The two X-Book lines differ in case to show
    // that names are compared without regard to it.
    const std::string lines = "Origin: " + ownOrigin(port()) +
                              "\r\n"
                              "Connection: keep-alive\r\n"
                              "Accept-Encoding: br\r\n"
                              "Sec-Fetch-Site: same-origin\r\n"
                              "Sec-Fetch-Mode: cors\r\n"
                              "Sec-Fetch-Dest: empty\r\n"
                              "Sec-CH-UA: \"Shell\"\r\n"
                              "sec-ch-ua-platform: \"Linux\"\r\n"
                              "Proxy-Authorization: Basic eDp5\r\n"
                              "TE: trailers\r\n"
                              "Accept: application/atom+xml\r\n"
                              "X-Book:   first  \r\n"
                              "x-book: second\r\n"
                              "User-Agent: KernelReader/2\r\n"
                              "Referer: https://books.example/list\r\n"
                              "Authorization: Bearer t0k3n\r\n";
    Answer answer = proxyRequest(port(), "GET", proxyPath(site.url("/headers")), lines);
    // Stops the test if the request failed, as last() describes this request only once the site
    // has received it.
    ASSERT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    SeenRequest seen = site.last();
    EXPECT_EQ(seen.header("Accept"), "application/atom+xml");
    EXPECT_EQ(seen.count("X-Book"), 1u) << "the last line wins";
    EXPECT_EQ(seen.header("X-Book"), "second");
    EXPECT_EQ(seen.header("User-Agent"), "KernelReader/2");
    EXPECT_EQ(seen.header("Referer"), "https://books.example/list");
    EXPECT_EQ(seen.header("Authorization"), "Bearer t0k3n");
    // The Host line is made from the target and not copied: it carries the site's port, whereas
    // the page's own line named the proxy's.
    EXPECT_EQ(seen.header("Host"), "127.0.0.1:" + std::to_string(site.port()));
    // The page sends no Expect line; it is listed to show that the proxy's own client does not add
    // one.
    for (const char* skipped : {"Origin", "Sec-Fetch-Site", "Sec-Fetch-Mode", "Sec-Fetch-Dest", "Sec-CH-UA",
                                "Sec-CH-UA-Platform", "Proxy-Authorization", "TE", "Expect"}) {
        EXPECT_EQ(seen.count(skipped), 0u) << skipped;
    }
    EXPECT_NE(seen.header("Accept-Encoding"), "br") << "the client asks for what it can decode";
    EXPECT_NE(seen.header("Connection"), "keep-alive");
}

// A loopback Referer would tell a site about the local server. The three spellings show that the
// host decides: as an address, as a name in capitals, and as IPv6 in brackets with a port and no
// relation to this server.
TEST_F(ProxyTest, LoopbackReferersAreDroppedAndTheDefaultUserAgentIsSent) {
    Upstream site;
    site.server.Get("/ref", site.recorder());
    site.start();
    // The elements are spelled as std::string because a braced list in a range-for must deduce a
    // single type.
    for (const std::string& referer : {ownOrigin(port()) + "/index.html", std::string("http://LOCALHOST/shelf"),
                                      std::string("http://[::1]:8080/")}) {
        Answer answer = proxyRequest(port(), "GET", proxyPath(site.url("/ref")), "Referer: " + referer + "\r\n");
        ASSERT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
        SeenRequest seen = site.last();
        EXPECT_EQ(seen.count("Referer"), 0u) << referer;
        EXPECT_EQ(seen.header("User-Agent"), "VadIruzoz (macOS)");
    }
}

// A page's script cannot set Origin or Cookie on its own requests, so such values travel in the h
// parameter. They are applied after the page's lines: "user-agent" replaces User-Agent despite the
// different case, and the page's own cookie gives way to sid=abc without a second Cookie line.
TEST_F(ProxyTest, ExtraHeadersOverrideCopiedFieldsAndSetForbiddenOnes) {
    Upstream site;
    site.server.Get("/h/opds", site.recorder());
    site.start();
    const std::string extra =
        R"({"Origin":"https://books.example","Cookie":"sid=abc","Referer":"http://127.0.0.1/","user-agent":"Site/1"})";
    Answer answer = proxyRequest(port(), "GET", proxyPath(site.url("/h/opds"), extra),
                                 "Cookie: page=1\r\nUser-Agent: Kernel/1\r\n");
    ASSERT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    SeenRequest seen = site.last();
    EXPECT_EQ(seen.header("Origin"), "https://books.example");
    EXPECT_EQ(seen.count("Cookie"), 1u);
    EXPECT_EQ(seen.header("Cookie"), "sid=abc");
    EXPECT_EQ(seen.header("Referer"), "http://127.0.0.1/") << "the loopback rule covers page lines only";
    EXPECT_EQ(seen.header("User-Agent"), "Site/1");
}

// One bad entry spoils the whole set: in the first value Origin is fine, but Retry is a number, so
// Origin is not sent either. The others are an array instead of an object, text that is not JSON,
// base64 with a newline after it, and base64 without its padding. The request itself still goes
// out with the page's headers.
TEST_F(ProxyTest, BrokenExtraHeadersAreIgnoredAsAWhole) {
    Upstream site;
    site.server.Get("/h/broken", site.recorder());
    site.start();
    const std::vector<std::string> hValues = {
        encodeComponent(base64(R"({"Origin":"https://books.example","Retry":1})")),
        encodeComponent(base64(R"(["Origin","https://books.example"])")),
        encodeComponent(base64("not json")),
        encodeComponent(base64(R"({"Origin":"https://books.example"})") + "\n"),
        "e30",
    };
    for (const auto& h : hValues) {
        // The h value is appended by hand because proxyPath takes the JSON text and could not
        // produce these malformed forms.
        Answer answer = proxyRequest(port(), "GET", proxyPath(site.url("/h/broken")) + "&h=" + h, "Accept: a/b\r\n");
        ASSERT_EQ(answer.statusLine, "HTTP/1.1 200 OK") << h;
        SeenRequest seen = site.last();
        EXPECT_EQ(seen.count("Origin"), 0u) << h;
        EXPECT_EQ(seen.header("Accept"), "a/b") << h;
    }
}

TEST_F(ProxyTest, BodiesAndMethodsAreForwarded) {
    std::string bytes;
    // 768 bytes, each byte value three times, so a body treated as text or as a C string on the
    // way would be changed or cut short.
    for (int i = 0; i < 3 * 256; ++i) bytes.push_back(static_cast<char>(i % 256));  // not UTF-8, holds NULs
    Upstream site;
    site.server.Post("/m", site.recorder());
    site.server.Patch("/m", site.recorder());
    site.server.Put("/m", site.recorder());
    site.server.Delete("/m", site.recorder());
    site.server.Get("/m", site.recorder());
    site.server.Options("/m", site.recorder());
    site.start();

    struct Case {
        std::string pageMethod;
        std::string siteMethod;
        std::string body;
    };
    // Method names are matched without regard to case ("patch" arrives as PATCH), and one the
    // proxy does not know falls back to GET, which is why the site also has a Get route. The
    // closing POST shows that an empty body does not change the method and that the bytes of the
    // first case do not linger.
    const std::vector<Case> cases = {
        {"POST", "POST", bytes},      {"patch", "PATCH", "{\"a\":1}"}, {"PUT", "PUT", "x"},
        {"DELETE", "DELETE", ""},     {"propfind", "GET", ""},         {"options", "OPTIONS", ""},
        {"POST", "POST", ""},
    };
    for (const auto& c : cases) {
        Answer answer = proxyRequest(port(), c.pageMethod, proxyPath(site.url("/m")),
                                     "Content-Type: application/octet-stream\r\n", c.body);
        ASSERT_EQ(answer.statusLine, "HTTP/1.1 200 OK") << c.pageMethod;
        SeenRequest seen = site.last();
        EXPECT_EQ(seen.method, c.siteMethod) << c.pageMethod;
        EXPECT_EQ(seen.body, c.body) << c.pageMethod;
        if (!c.body.empty()) {
            EXPECT_EQ(seen.header("Content-Type"), "application/octet-stream");
        }
    }
}

TEST_F(ProxyTest, ChineseTargetsReachTheSitePercentEncoded) {
    Upstream site;
    // Matches any path, so a wrongly encoded target fails the comparison below with its actual
    // text instead of ending as a 404.
    site.server.Get(".*", site.recorder());
    site.start();
    const std::string target = site.url("/书库/第 1 章?q=中文&page=2");
    Answer answer = proxyRequest(port(), "GET", proxyPath(target));
    ASSERT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    // The target is already decoded when the proxy gets it, so it must be encoded again for the
    // request line: 书 becomes its three UTF-8 bytes %E4%B9%A6, a space becomes %20, and the
    // separators / ? = & stay as they are.
    EXPECT_EQ(site.last().target, "/%E4%B9%A6%E5%BA%93/%E7%AC%AC%201%20%E7%AB%A0?q=%E4%B8%AD%E6%96%87&page=2");
}

TEST_F(ProxyTest, SiteCookiesComeBackAndOnlyExtraHeaderCookiesJoinThem) {
    Upstream site;
    site.server.Get("/jar/login", [](const httplib::Request&, httplib::Response& res) {
        // Cookies are matched by host and path but not by port, so Path=/jar is also what keeps
        // this one away from other tests' sites on 127.0.0.1.
        res.set_header("Set-Cookie", "session=s3cr3t; Path=/jar");
        res.set_content("in", "text/plain");
    });
    site.server.Get("/jar/shelf", site.recorder());
    site.server.Get("/elsewhere", site.recorder());
    site.start();

    // Has to come first: it puts the cookie into the proxy's jar, and the cases below read it back
    // through separate page connections.
    ASSERT_EQ(proxyRequest(port(), "GET", proxyPath(site.url("/jar/login"))).body, "in");
    struct Case {
        std::string path;
        std::string pageLines;
        std::string cookie;  // as the site sees it
    };
    const Case cases[] = {
        {proxyPath(site.url("/jar/shelf")), "", "session=s3cr3t"},
        // The page's own Cookie line holds the kernel's cookies for 127.0.0.1: never forwarded.
        {proxyPath(site.url("/jar/shelf")), "Cookie: kernel=private\r\n", "session=s3cr3t"},
        {proxyPath(site.url("/jar/shelf"), R"({"Cookie":"theme=dark"})"), "Cookie: kernel=private\r\n",
         "session=s3cr3t; theme=dark"},
        {proxyPath(site.url("/elsewhere")), "Cookie: kernel=private\r\n", "<absent>"},  // the cookie's path limits it
    };
    for (const auto& c : cases) {
        ASSERT_EQ(proxyRequest(port(), "GET", c.path, c.pageLines).statusLine, "HTTP/1.1 200 OK") << c.path;
        EXPECT_EQ(site.last().header("Cookie"), c.cookie) << c.path << " " << c.pageLines;
        EXPECT_LE(site.last().count("Cookie"), 1u) << "one Cookie line";
    }
}

// A failure to connect still gets a complete answer the page can show. It has no X-Kiv-Final-Url,
// since no site answered from any address.
TEST_F(ProxyTest, UnreachableSitesGiveBadGatewayWithAReadableReason) {
    const uint16_t closed = freeLoopbackPort();
    Answer answer = proxyRequest(port(), "GET", proxyPath("http://127.0.0.1:" + std::to_string(closed) + "/opds"));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 502 Bad Gateway");
    EXPECT_EQ(answer.headers["Content-Type"], "text/plain; charset=utf-8");
    EXPECT_EQ(answer.body, "连不上书源：未能连接到服务器。");
    EXPECT_EQ(answer.headers.count("X-Kiv-Final-Url"), 0u);
}

TEST_F(ProxyTest, SilentSitesTimeOut) {
    // With the total limit at 60 s, an answer after about a second can only come from the idle
    // limit.
    restartServer({.idle = 1s, .total = 60s});
    // The kernel queues connections on a listening socket nobody accepts from: connected, silent.
    const uint16_t silentPort = freeLoopbackPort();
    UniqueFd silent = listenOn(silentPort);
    // Without a listener the connection would be refused, and the proxy would give the text for an
    // unreachable site instead of the one for a time-out.
    ASSERT_TRUE(silent);
    Answer answer = proxyRequest(port(), "GET", proxyPath("http://127.0.0.1:" + std::to_string(silentPort) + "/"));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 502 Bad Gateway");
    EXPECT_EQ(answer.body, "连不上书源：请求超时。");
}

TEST_F(ProxyTest, WholeTransferTimeOutEndsATrickle) {
    // The reverse of the silent site: a byte every 300 ms never comes near the 30 s idle limit, so
    // only the limit on the whole transfer can end it, after roughly four or five bytes.
    restartServer({.idle = 30s, .total = 1500ms});
    Upstream site;
    site.server.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            // Ends the trickle after 65 bytes, about 19.5 s: far beyond the proxy's limit, yet
            // bounded, so the site's thread finishes even if it never notices that the proxy has
            // left.
            if (offset > 64) return false;
            std::this_thread::sleep_for(300ms);
            sink.write("x", 1);
            return true;
        });
    });
    site.start();
    Answer answer = proxyRequest(port(), "GET", proxyPath(site.url("/trickle")));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 502 Bad Gateway");
    EXPECT_EQ(answer.body, "连不上书源：请求超时。") << "a partial body is not passed off as the answer";
}

TEST_F(ProxyTest, NineParallelRequestsToOneHostAreAllAnsweredEightAtATime) {
    std::atomic<int> inFlight{0};
    std::atomic<int> peak{0};
    Upstream site;
    site.server.Get(R"(/slow/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        int now = ++inFlight;
        // Raises the peak to `now` unless it is already as high. A failed exchange loads the
        // current peak into `seen`, and the condition is tested again: with now = 5 and seen = 3,
        // if another thread stores 6 first, seen becomes 6 and the loop ends.
        for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
        // Long enough for the first eight requests to overlap, so the peak shows the proxy's limit
        // and not how fast the threads started.
        std::this_thread::sleep_for(800ms);
        // Counted down before the answer leaves. Otherwise the ninth request could arrive while a
        // finished one was still counted, and the peak would read 9.
        --inFlight;
        res.set_content("book " + req.matches[1].str(), "text/plain");
    });
    site.start();

    std::vector<Answer> answers(9);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < answers.size(); ++i) {
        // Each thread writes its own slot of a vector that is not resized, so no lock is needed.
        // The index is captured by value because the loop variable moves on.
        clients.emplace_back([&, i] {
            answers[i] = proxyRequest(port(), "GET", proxyPath(site.url("/slow/" + std::to_string(i))));
        });
    }
    for (auto& client : clients) client.join();
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].statusLine, "HTTP/1.1 200 OK") << i;
        EXPECT_EQ(answers[i].body, "book " + std::to_string(i));
    }
    // Fewer than 8 would mean requests were queued needlessly; 9 would mean the limit per host did
    // not hold.
    EXPECT_EQ(peak.load(), 8) << "the ninth waits for a free connection";
}

TEST_F(ProxyTest, RequestsFromOtherOriginsNeverReachTheSite) {
    Upstream site;
    site.server.Get("/private", site.recorder());
    site.start();
    const std::string path = proxyPath(site.url("/private"));
    // Written out by hand so that each request has one thing wrong: a foreign Origin, a foreign
    // Host with the right port, or a cross-site fetch with no Origin line.
    const std::vector<std::string> requests = {
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
            "\r\nOrigin: https://evil.example\r\n\r\n",
        "GET " + path + " HTTP/1.1\r\nHost: evil.example:" + std::to_string(port()) + "\r\n\r\n",
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
            "\r\nSec-Fetch-Site: cross-site\r\n\r\n",
    };
    for (const auto& request : requests) {
        Answer answer = parseAnswer(roundTrip(port(), request));
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 403 Forbidden") << request;
    }
    // Checked before the request below, which does reach the site. That one proves the route
    // works, so the empty list is due to the refusals.
    EXPECT_TRUE(site.seen().empty());
    Answer own = proxyRequest(port(), "GET", path, "Origin: " + ownOrigin(port()) + "\r\n");
    EXPECT_EQ(own.statusLine, "HTTP/1.1 200 OK");
}

TEST_F(ProxyTest, HeadRequestsGetTheStatusWithoutABody) {
    Upstream site;
    // httplib also sends HEAD requests to Get handlers. The handler records the request itself
    // because it has to set a body as well, which gives the answer a type and a length.
    site.server.Get("/head", [&](const httplib::Request& req, httplib::Response& res) {
        site.record(req);
        res.set_content("body that HEAD does not carry", "text/html");
    });
    site.start();
    Answer answer = proxyRequest(port(), "HEAD", proxyPath(site.url("/head")));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(answer.headers["Content-Type"], "text/html");
    EXPECT_EQ(site.last().method, "HEAD");
}

// One answer may hold at most the setting's number of bytes; the answers in flight together
// get twice that.
class ProxyAnswerLimitTest : public ServerFixture {
protected:
    // 1 MiB, 1048576 bytes, small enough to exceed quickly; the answers in flight together then
    // get 2097152.
    static constexpr int64_t kCap = int64_t{1} << 20;

    void SetUp() override {
        // Set before the base class brings the server up, so the cap is in place from its first
        // request.
        Settings::shared().set(http::kMaxAnswerBytesKey, std::to_string(kCap));
        ServerFixture::SetUp();
    }
    void TearDown() override {
        // The settings are shared by the whole process. Left in place, the cap would make later
        // tests fail, such as the one that fetches 3 MB bodies.
        Settings::shared().remove(http::kMaxAnswerBytesKey);
        ServerFixture::TearDown();
    }
};

TEST_F(ProxyAnswerLimitTest, AnswersBeyondTheCapGiveBadGateway) {
    // One byte over the cap and exactly at it: 1048577 bytes are refused, 1048576 are still
    // served.
    const std::string over(static_cast<size_t>(kCap) + 1, 'o');
    const std::string fits(static_cast<size_t>(kCap), 'f');
    Upstream site;
    site.server.Get("/sized", [&](const httplib::Request&, httplib::Response& res) { res.set_content(over, "text/plain"); });
    site.server.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) { sendChunked(res, over, "text/plain"); });
    site.server.Get("/fits", [&](const httplib::Request&, httplib::Response& res) { res.set_content(fits, "text/plain"); });
    site.start();

    // The sized answer announces that it is too large in its head; the chunked one shows it only
    // as its bytes are counted. Both must end in the same 502, with no part of the body passed on.
    for (const char* path : {"/sized", "/chunked"}) {
        Answer answer = proxyRequest(port(), "GET", proxyPath(site.url(path)));
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 502 Bad Gateway") << path;
        EXPECT_EQ(answer.headers["Content-Type"], "text/plain; charset=utf-8") << path;
        // A body of 1024 bytes or more is replaced by its size, so a failure does not print a
        // megabyte of text.
        EXPECT_EQ(answer.body.size() < 1024 ? answer.body : std::to_string(answer.body.size()) + " bytes",
                  "连不上书源：书源的回应超过了 1 MB 的上限。")
            << path;
    }
    Answer whole = proxyRequest(port(), "GET", proxyPath(site.url("/fits")));
    EXPECT_EQ(whole.statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(whole.body == fits) << whole.body.size() << " bytes";
}

// Two held answers of 921600 bytes take 1843200 of the 2097152 allowed, leaving 253952. The small
// answer needs 307200: well below the cap for one answer, but too much for what is left.
TEST_F(ProxyAnswerLimitTest, AnswersInFlightShareOneAllowance) {
    const std::string held(900 * 1024, 'h');
    const std::string small(300 * 1024, 's');
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // Declared after the mutex, condition and flag its handlers use, so it is destroyed before
    // them.
    Upstream site;
    // Sends a first piece, then holds the rest back until the test lets it go.
    site.server.Get("/held", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(held.size(), "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     if (offset > 0) {
                                         std::unique_lock lock(mutex);
                                         // The time limit keeps a failed test from hanging;
                                         // returning false breaks off the transfer.
                                         if (!released.wait_for(lock, 10s, [&] { return release; })) return false;
                                     }
                                     // The first call sends 65536 bytes and later ones whatever is
                                     // asked for: at offset 0 the length is 921600 and 65536 go
                                     // out, then at offset 65536 the remaining 856064.
                                     sink.write(held.data() + offset, std::min<size_t>(length, offset ? length : 65536));
                                     return true;
                                 });
    });
    site.server.Get("/small", [&](const httplib::Request&, httplib::Response& res) { res.set_content(small, "text/plain"); });
    site.start();

    std::vector<Answer> heldAnswers(2);
    std::vector<std::thread> clients;
    clients.reserve(heldAnswers.size());
    for (auto& answer : heldAnswers) {
        clients.emplace_back([&] { answer = proxyRequest(port(), "GET", proxyPath(site.url("/held"))); });
    }
    // Only 65536 bytes of each held body have left the site by now, so reaching 1843200 means the
    // announced length is booked in advance. Without this wait the small request might come first
    // and fit. EXPECT and not ASSERT: returning here would destroy threads that are not joined,
    // which ends the process.
    EXPECT_TRUE(pumpUntil([this] { return proxy().answerBytesInFlight() >= 2 * 900 * 1024; }, 10s));

    Answer crowded = proxyRequest(port(), "GET", proxyPath(site.url("/small")));
    EXPECT_EQ(crowded.statusLine, "HTTP/1.1 502 Bad Gateway");
    EXPECT_EQ(crowded.body.size() < 1024 ? crowded.body : std::to_string(crowded.body.size()) + " bytes",
              "连不上书源：同时转发的回应太多，内存不够，请稍后再试。");

    {
        // Changed under the mutex so that a handler cannot test the flag, miss the notification
        // and then sleep until its time limit.
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    for (auto& client : clients) client.join();
    for (const auto& answer : heldAnswers) {
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
        EXPECT_TRUE(answer.body == held) << answer.body.size() << " bytes";
    }
    // Polled, because the bytes may be given back slightly after the client has read its answer.
    // The last request shows that the same small answer fits once the allowance is free again.
    EXPECT_TRUE(pumpUntil([this] { return proxy().answerBytesInFlight() == 0; }));
    EXPECT_TRUE(proxyRequest(port(), "GET", proxyPath(site.url("/small"))).body == small);
}

// Surrounding spaces and a plus sign are accepted. A missing, empty, zero, negative, non-numeric
// or overflowing value gives the default of 512 MiB, so no setting can turn the cap off or reduce
// it to nothing.
TEST(ProxyAnswerLimit, SettingValues) {
    const std::vector<std::pair<std::optional<std::string>, int64_t>> cases = {
        {std::nullopt, int64_t{512} << 20}, {"1048576", 1048576}, {" 2048 ", 2048}, {"+4096", 4096},
        {"0", int64_t{512} << 20},          {"-5", int64_t{512} << 20}, {"abc", int64_t{512} << 20},
        {"", int64_t{512} << 20},           {"99999999999999999999", int64_t{512} << 20},
    };
    for (const auto& [setting, cap] : cases) EXPECT_EQ(http::maxAnswerBytes(setting), cap) << setting.value_or("(none)");
}

}  // namespace
}  // namespace kiv::test
