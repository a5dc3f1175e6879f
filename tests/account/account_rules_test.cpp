// The account client's pure rules: service addresses, the jar file's lines, which cookies go to
// the service and which web-store cookies belong to it.
#include <gtest/gtest.h>

#include "account/cookie_jar_file.h"
#include "account/kiv_account.h"
#include "account/service_address.h"
#include "common/settings.h"
#include "platform/soup_cookies.h"
#include "support/test_support.h"

namespace kiv {
namespace {

using platform::WebCookie;

// A stored address is returned exactly as written, without normalising case or slashes; one that
// does not parse gives way to the default. Being usable for requests is a separate question, which
// is why an ftp address passes here.
TEST(ServiceAddress, TheSettingIsUsedWhenItParsesElseTheDefault) {
    test::TempDir dir;
    Settings settings(dir.file("settings.json"));
    KivAccount account(settings, dir.file("jar"), [] { return true; });
    const std::string fallback(account::defaultServiceURL);
    ASSERT_TRUE(fallback.starts_with("https://"));
    EXPECT_EQ(account.baseURL(), fallback) << "no setting";
    struct Case {
        std::string stored, base;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"", fallback},
             {"https://lan.example", "https://lan.example"},
             {"http://127.0.0.1:8080/sub/", "http://127.0.0.1:8080/sub/"},
             {"ftp://files.example/", "ftp://files.example/"},  // an address; requests to it fail as such
             {"lan.example", fallback},                          // no scheme: not an address
             {"gopherx://lan.example/", fallback},               // a scheme libcurl does not speak
             {"HTTP://[::1]:8080/", "HTTP://[::1]:8080/"},
             {"http://lan example/", fallback},
             {"https://lan.example/\n", fallback},
             {"https://lan.example:99999/", fallback},
             {"http://", fallback},
         }) {
        settings.set(KivAccount::kServerKey, c.stored);
        EXPECT_EQ(account.baseURL(), c.base) << c.stored;
    }
}

// The path replaces the base's own path, query and fragment, so "/portal/zh/?x=1#top" leaves no
// trace. The scheme comes out in lower case while the host keeps its spelling. Schemes other than
// http and https give no address, even if baseURL() accepts them.
TEST(ServiceAddress, PathsResolveOnTheServiceOnlyToWebAddresses) {
    struct Case {
        std::string base, path;
        std::optional<std::string> url;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"https://lan.example", "/api/auth/me", "https://lan.example/api/auth/me"},
             {"https://lan.example/portal/zh/?x=1#top", "/api/shelf", "https://lan.example/api/shelf"},
             {"http://127.0.0.1:8080", "/api/rec?w=%E4%B8%AD&size=60", "http://127.0.0.1:8080/api/rec?w=%E4%B8%AD&size=60"},
             {"HTTPS://Lan.Example/", "/api/auth/me", "https://Lan.Example/api/auth/me"},
             {"ftp://lan.example/", "/api/auth/me", std::nullopt},
             {"file:///tmp/", "/api/auth/me", std::nullopt},
             {"lan.example", "/api/auth/me", std::nullopt},
             {"", "/api/auth/me", std::nullopt},
         })
        EXPECT_EQ(account::resolveOnService(c.base, c.path), c.url) << c.base << " " << c.path;
    // The port is dropped but the case is kept, so whoever compares hosts has to ignore case, as
    // the cookie rule below does.
    EXPECT_EQ(account::hostOf("https://Lan.Example:8443/x"), "Lan.Example");
    // The empty host is a usable answer: no cookie domain belongs to it.
    EXPECT_EQ(account::hostOf("not an address"), "");
}

// A domain matches when it equals the host or ends with a dot and the host. The dot is what keeps
// "kaplan.example" out, although it ends with "lan.example". A parent such as "example" does not
// belong, case is ignored, and the brackets of an IPv6 host are removed before comparing.
TEST(ServiceCookies, OnlyTheHostAndItsSubdomainsBelongToTheService) {
    struct Case {
        std::string domain, host;
        bool belongs;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"lan.example", "lan.example", true},
             {".lan.example", "lan.example", true},
             {"www.lan.example", "lan.example", true},
             {".a.b.lan.example", "lan.example", true},
             {"LAN.Example", "lan.example", true},
             {"lan.example", "LAN.EXAMPLE", true},
             {"kaplan.example", "lan.example", false},
             {".kaplan.example", "lan.example", false},
             {"lan.example.evil", "lan.example", false},
             {"xlan.example", "lan.example", false},
             {"example", "lan.example", false},
             {"127.0.0.11", "127.0.0.1", false},
             {"127.0.0.1", "127.0.0.1", true},
             {"::1", "[::1]", true},
             {"", "lan.example", false},
             {".", "lan.example", false},
             {"lan.example", "", false},
         })
        EXPECT_EQ(isServiceCookieDomain(c.domain, c.host), c.belongs) << c.domain << " / " << c.host;
}

// Seven fields are expected. Six are accepted as a cookie with an empty value, while eight, an
// empty name or an expiry that is not a number reject the line. An expiry of 0 means a session
// cookie without a date. A TRUE in the second field adds the leading dot to the domain if it is
// missing.
TEST(JarFile, LinesReadAsCurlWritesThem) {
    struct Case {
        std::string line;
        std::optional<WebCookie> cookie;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"#HttpOnly_lan.example\tFALSE\t/\tTRUE\t4102444800\tsid\tabc",
              WebCookie{"sid", "abc", "lan.example", "/", 4102444800, true, true}},
             {".lan.example\tTRUE\t/api\tFALSE\t0\tlang\tzh CN", WebCookie{"lang", "zh CN", ".lan.example", "/api", {}, false, false}},
             {"lan.example\tTRUE\t/\tFALSE\t5\tempty\t", WebCookie{"empty", "", ".lan.example", "/", 5, false, false}},
             {"lan.example\tFALSE\t/\tFALSE\t5\tnovalue", WebCookie{"novalue", "", "lan.example", "/", 5, false, false}},
             {"# Netscape HTTP Cookie File", std::nullopt},
             {"lan.example\tFALSE\t/\tFALSE\tsoon\tx\ty", std::nullopt},
             {"lan.example\tFALSE\t/\tFALSE\t5\t\ty", std::nullopt},
             {"lan.example\tFALSE\t/", std::nullopt},
             {"#HttpOnly_", std::nullopt},
             {"a\tb\tc\td\t1\te\tf\tg", std::nullopt},
         })
        EXPECT_EQ(account::cookieFromJarLine(c.line), c.cookie) << c.line;
}

// With the time at 1000, a cookie stays only if its expiry is greater: 2000 and 3000 are kept, 999
// and 1000 itself are dropped. The session cookie's 0 goes as well, so it does not outlive the
// client.
TEST(JarFile, OnlyCookiesThatOutliveTheSessionAreKept) {
    const std::vector<std::string> lines = {
        "#HttpOnly_lan.example\tFALSE\t/\tFALSE\t2000\tsid\tabc",
        "lan.example\tFALSE\t/\tFALSE\t0\tsession\tx",
        "lan.example\tFALSE\t/\tFALSE\t999\texpired\tx",
        "lan.example\tFALSE\t/\tFALSE\t1000\tnow\tx",
        ".other.example\tTRUE\t/\tTRUE\t3000\tpref\ty",
    };
    std::string text = account::persistentJarText(lines, 1000);
    EXPECT_EQ(text,
              "# Netscape HTTP Cookie File\n"
              "#HttpOnly_lan.example\tFALSE\t/\tFALSE\t2000\tsid\tabc\n"
              ".other.example\tTRUE\t/\tTRUE\t3000\tpref\ty\n");
    // Reading back skips the header, comments and blank lines, including one with just a carriage
    // return. Lines starting with #HttpOnly_ must survive although they begin with the comment
    // sign; otherwise the sign-in cookie would be lost.
    EXPECT_EQ(account::jarLines(text + "\r\n\n# comment\n"),
              (std::vector<std::string>{lines[0], lines[4]}));
}

// The jar holds one cookie for each rule: host, domain, secure flag, path, expiry and session. A
// wrong name in a result therefore points to the rule that broke.
TEST(WebCookies, TheJarRulesPickWhatGoesToAnAddress) {
    const int64_t later = 4102444800;
    const WebCookie hostOnly{"sid", "1", "lan.example", "/", later, false, true};
    // The leading dot opens the cookie to subdomains; without it a cookie stays on its exact host.
    const WebCookie domain{"lang", "2", ".lan.example", "/", later, false, false};
    const WebCookie secure{"tls", "3", "lan.example", "/", later, true, false};
    const WebCookie deeper{"api", "4", "lan.example", "/api", later, false, false};
    const WebCookie expired{"old", "5", "lan.example", "/", 1000, false, false};
    // No expiry means valid for as long as the jar is in memory, so it is sent, unlike the one
    // that expired at 1000.
    const WebCookie session{"now", "6", "lan.example", "/", std::nullopt, false, false};
    const WebCookie sub{"www", "7", "www.lan.example", "/", later, false, false};
    const WebCookie other{"x", "8", "kaplan.example", "/", later, false, false};
    const std::vector<WebCookie> jar = {hostOnly, domain, secure, deeper, expired, session, sub, other};

    // Names are collected in a set because the order in which cookies are returned is not part of
    // the rule.
    auto names = [&jar](const std::string& url) {
        std::set<std::string> out;
        for (const WebCookie& c : platform::cookiesSentTo(jar, url)) out.insert(c.name);
        return out;
    };
    using Names = std::set<std::string>;
    EXPECT_EQ(names("https://lan.example/"), (Names{"sid", "lang", "tls", "now"}));
    EXPECT_EQ(names("http://lan.example/"), (Names{"sid", "lang", "now"})) << "secure cookies need https";
    // The path "/api" covers "/api/auth", so the deeper cookie joins those for "/"; for the
    // address "/" above it was left out.
    EXPECT_EQ(names("https://lan.example/api/auth"), (Names{"sid", "lang", "tls", "api", "now"}));
    EXPECT_EQ(names("https://www.lan.example/"), (Names{"lang", "www"})) << "host-only cookies stay on their host";
    EXPECT_EQ(names("https://kaplan.example/"), (Names{"x"}));
    EXPECT_EQ(names("not an address"), Names{});

    // Copies keep every field.
    auto sent = platform::cookiesSentTo({hostOnly, secure, session}, "https://lan.example/");
    // Sorting by name gives a fixed order for the comparison: now, sid, tls.
    std::sort(sent.begin(), sent.end(), [](const WebCookie& a, const WebCookie& b) { return a.name < b.name; });
    EXPECT_EQ(sent, (std::vector<WebCookie>{session, hostOnly, secure}));
}

}  // namespace
}  // namespace kiv
