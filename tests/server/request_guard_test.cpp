// Only the kernel's own origin is answered: Host, Origin and Sec-Fetch-Site rules over sockets.
#include "server_test_support.h"

namespace kiv::test {
namespace {

// The refusal is compared byte for byte, so header order and spelling count as well as the status.
// The Content-Length of 9 is the length of "forbidden" and has to change with that text.
const std::string kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\nAccept-Ranges: "
    "bytes\r\nCache-Control: no-cache\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\nforbidden";

// Fills in the ports, which are known only once the server runs. Both tokens are three characters
// long, hence the 3 in replace, and the digits put in never contain a token, so the search comes
// to an end. With port 8080, "localhost:{P}" becomes "localhost:8080".
std::string replacePort(std::string text, uint16_t port, uint16_t other) {
    for (auto [token, value] : {std::pair{"{P}", port}, std::pair{"{Q}", other}}) {
        for (size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, 3, std::to_string(value));
    }
    return text;
}

using RequestGuardTest = ServerFixture;

TEST_F(RequestGuardTest, HostOriginAndFetchSiteTable) {
    webFile("index.html", "<h1>kernel</h1>");
    struct Case {
        std::string headers;  // {P} is the server's port, {Q} another one
        bool served;
    };
    // Header names match in any case and blanks around a value are dropped, but the values must
    // match exactly: LOCALHOST, a missing port or a trailing "/" on the origin is refused. A
    // second Host is refused even when it equals the first. Origin and Sec-Fetch-Site may be
    // absent, yet a good Origin does not make up for a cross-site fetch.
    const Case cases[] = {
        {"Host: 127.0.0.1:{P}", true},
        {"Host: localhost:{P}", true},
        {"host: 127.0.0.1:{P}", true},
        {"HOST:127.0.0.1:{P} \t", true},
        {"", false},
        {"Host: 127.0.0.1", false},
        {"Host: 127.0.0.1:{Q}", false},
        {"Host: localhost6:{P}", false},
        {"Host: 127.1:{P}", false},
        {"Host: LOCALHOST:{P}", false},
        {"Host: 127.0.0.1:{P}.evil.example", false},
        {"Host: evil.127.0.0.1:{P}", false},
        {"Host: [::1]:{P}", false},
        {"Host: evil.example", false},
        {"Host: 127.0.0.1:{P}\r\nHost: 127.0.0.1:{P}", false},
        {"Host: 127.0.0.1:{P}\r\nOrigin: http://127.0.0.1:{P}", true},
        {"Host: 127.0.0.1:{P}\r\nOrigin: http://localhost:{P}", true},
        {"Host: 127.0.0.1:{P}\r\norigin:http://127.0.0.1:{P}", true},
        {"Host: 127.0.0.1:{P}\r\nOrigin: null", false},
        {"Host: 127.0.0.1:{P}\r\nOrigin: https://127.0.0.1:{P}", false},
        {"Host: 127.0.0.1:{P}\r\nOrigin: http://127.0.0.1:{Q}", false},
        {"Host: 127.0.0.1:{P}\r\nOrigin: http://127.0.0.1:{P}/", false},
        {"Host: 127.0.0.1:{P}\r\nOrigin: http://evil.example", false},
        {"Host: 127.0.0.1:{P}\r\nOrigin: http://127.0.0.1:{P}\r\nOrigin: http://evil.example", false},
        {"Host: 127.0.0.1:{P}\r\nSec-Fetch-Site: same-origin", true},
        {"Host: 127.0.0.1:{P}\r\nSec-Fetch-Site: none", true},
        {"Host: 127.0.0.1:{P}\r\nSec-Fetch-Site: cross-site", false},
        {"Host: 127.0.0.1:{P}\r\nsec-fetch-site: same-site", false},
        {"Host: 127.0.0.1:{P}\r\nOrigin: http://127.0.0.1:{P}\r\nSec-Fetch-Site: cross-site", false},
    };
    // Adding one to 65535 would wrap to 0 in 16 bits, so the highest port takes 1025 as its
    // differing neighbour.
    const uint16_t other = port() == 65535 ? 1025 : port() + 1;
    for (const auto& c : cases) {
        std::string headers = replacePort(c.headers, port(), other);
        // The case without headers adds no line end of its own, since the blank line that closes
        // the head follows anyway.
        std::string raw = roundTrip(port(), "GET / HTTP/1.1\r\n" + headers + (headers.empty() ? "" : "\r\n") + "\r\n");
        if (c.served) {
            EXPECT_EQ(parseAnswer(raw).body, "<h1>kernel</h1>") << headers;
        } else {
            EXPECT_EQ(raw, kForbidden) << headers;
        }
    }
}

// The proxy, an import, a path with no file and a POST must all give the same bytes, so the guard
// has to decide before a route can answer with its own result, such as a 404.
TEST_F(RequestGuardTest, EveryRouteIsGuarded) {
    const std::string foreign = "Origin: http://evil.example\r\n";
    EXPECT_EQ(roundTrip(port(), getRequest(port(), "/__kiv_proxy?url=http%3A%2F%2Fexample.org%2F", foreign)), kForbidden);
    EXPECT_EQ(roundTrip(port(), getRequest(port(), "/import/book.epub", foreign)), kForbidden);
    EXPECT_EQ(roundTrip(port(), getRequest(port(), "/missing", foreign)), kForbidden);
    // Written out by hand because the Host itself is foreign here. There is no Origin, so the Host
    // alone must cause the refusal, and the two-byte body matches its Content-Length.
    EXPECT_EQ(roundTrip(port(), "POST /__kiv_proxy?url=x HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 2\r\n\r\nhi"),
              kForbidden);
}

}  // namespace
}  // namespace kiv::test
