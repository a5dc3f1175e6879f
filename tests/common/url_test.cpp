// Reading addresses and their percent escapes, shared by the navigation rules, static serving
// and the proxy.
#include "common/url.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv {
namespace {

TEST(Url, StrictReadingFollowsTheAddressGrammar) {
    struct Case {
        std::string text;
        bool reads;
        std::string host;
    };
    // A relative reference reads too, with no host. IPv6 brackets belong to the host; user
    // information and port do not. Refusals cover raw spaces, non-ASCII text, broken escapes,
    // brackets in a query, a second "#", letters in a port and a scheme that starts with a digit.
    const std::vector<Case> cases = {
        {"http://example.com/opds?page=2#top", true, "example.com"},
        {"https://user:pw@example.com:8443/a;b/c@d?x=%2F", true, "example.com"},
        {"http://[::1]:8080/", true, "[::1]"},
        {"http://192.168.1.10/catalog", true, "192.168.1.10"},
        {"books/list", true, ""},
        {"", false, ""},
        {"http://example.com/a b", false, ""},
        {"http://example.com/书", false, ""},
        {"http://example.com/%zz", false, ""},
        {"http://example.com/%4", false, ""},
        {"http://example.com/?a[]=1", false, ""},
        {"http://example.com/a#b#c", false, ""},
        {"http://exa mple.com/", false, ""},
        {"http://example.com:80a/", false, ""},
        {"http://[::1/", false, ""},
        {"1http://example.com/", false, ""},
    };
    for (const auto& c : cases) {
        auto url = parseUrlStrict(c.text);
        EXPECT_EQ(url.has_value(), c.reads) << c.text;
        // Both conditions are needed: an address read against expectation has already been
        // reported, and the row has no meaningful host to compare.
        if (url && c.reads) {
            EXPECT_EQ(url->host, c.host) << c.text;
            EXPECT_EQ(url->text(), c.text) << "read addresses are kept as written";
        }
    }
}

TEST(Url, LenientSplittingChecksOnlySchemeAndAuthority) {
    struct Case {
        std::string text;
        bool reads;
        std::string scheme;
        std::string host;
    };
    const std::vector<Case> cases = {
        {"HTTP://Example.com/a|b^c", true, "HTTP", "Example.com"},
        {"http://127.0.0.1@example.com/书", true, "http", "example.com"},
        {"mailto:someone@example.com", true, "mailto", ""},
        {"file:///opt/www/a b.html", true, "file", ""},
        {"not a url", true, "", ""},
        {"http://exa mple.com/", false, "", ""},
        {"1http://example.com/", false, "", ""},
    };
    for (const auto& c : cases) {
        auto url = splitUrl(c.text);
        ASSERT_EQ(url.has_value(), c.reads) << c.text;
        if (url) {
            EXPECT_EQ(url->scheme, c.scheme) << c.text;
            EXPECT_EQ(url->host, c.host) << c.text;
            EXPECT_EQ(url->text(), c.text) << c.text;
        }
    }
}

TEST(Url, ThePortIsReadWithTheHost) {
    struct Case {
        std::string text;
        std::optional<std::string> port;
    };
    // A colon with nothing after it gives an empty port, while no colon gives none. Colons inside
    // IPv6 brackets or between user and password do not start a port.
    const std::vector<Case> cases = {
        {"http://example.com:8080/", "8080"},
        {"http://[::1]:9000/a", "9000"},
        {"http://user:pw@example.com/", std::nullopt},
        {"http://example.com:/", ""},
        {"books/list", std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = parseUrlStrict(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
    }
}

// The normal and abnormal examples of RFC 3986, 5.4, and what a resolution keeps as written.
TEST(Url, ReferencesResolveAgainstABase) {
    const std::string base = "http://a/b/c/d;p?q";
    struct Case {
        std::string base, reference;
        std::optional<std::string> resolved;
    };
    // In "../../../g" the first two steps drop c and b, and the third has nothing left to drop,
    // giving "/g". In "g;x=1/../y" the whole segment "g;x=1" is dropped. The scheme comes out in
    // lower case, but user, host and escapes stay as written. A base without a scheme, or a broken
    // escape, gives no result.
    const std::vector<Case> cases = {
        {base, "g:h", "g:h"},
        {base, "g", "http://a/b/c/g"},
        {base, "./g", "http://a/b/c/g"},
        {base, "/g", "http://a/g"},
        {base, "//g", "http://g"},
        {base, "?y", "http://a/b/c/d;p?y"},
        {base, "g#s", "http://a/b/c/g#s"},
        {base, "", "http://a/b/c/d;p?q"},
        {base, ".", "http://a/b/c/"},
        {base, "../..", "http://a/"},
        {base, "../../../g", "http://a/g"},
        {base, "g;x=1/../y", "http://a/b/c/y"},
        {"HTTP://User@[::1]:8080/a/b", "c?w=%E4%B8%AD&x=%2F", "http://User@[::1]:8080/a/c?w=%E4%B8%AD&x=%2F"},
        {"books/list", "g", std::nullopt},
        {"", "/g", std::nullopt},
        {base, "/%zz", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveUrl(c.base, c.reference), c.resolved) << c.base << " + " << c.reference;
}

TEST(Url, PercentDecodingStrictAndLenient) {
    struct Case {
        std::string text;
        std::optional<std::string> strict;
        std::string lenient;
    };
    // One broken escape makes the strict form fail as a whole, while the lenient form copies the
    // percent sign and reads on. In "%%41" the first sign is followed by "%4", which is not two
    // hex digits, so it stays, and "%41" then becomes "A". A plus sign is not a space here, and
    // decoded bytes need not be UTF-8. Since "%2e%2E" turns into "..", path checks belong after
    // decoding.
    const std::vector<Case> cases = {
        {"/My%20Book.epub", "/My Book.epub", "/My Book.epub"},
        {"/%E4%B9%A6.epub", "/书.epub", "/书.epub"},
        {"/a+b", "/a+b", "/a+b"},
        {"/%2e%2E", "/..", "/.."},
        {"/%FF", std::string("/\xFF"), "/\xFF"},
        {"/100%", std::nullopt, "/100%"},
        {"/%4", std::nullopt, "/%4"},
        {"/%zz%41", std::nullopt, "/%zzA"},
        {"%%41", std::nullopt, "%A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentDecode(c.text), c.strict) << c.text;
        EXPECT_EQ(percentDecodeLenient(c.text), c.lenient) << c.text;
    }
}

}  // namespace
}  // namespace kiv
