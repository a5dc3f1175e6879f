// Where a kernel view may navigate, and the literal the shell writes native strings with.
#include <gtest/gtest.h>

#include "app/navigation_policy.h"
#include "windows/url_parts.h"

namespace kiv {
namespace {

using platform::NavigationType;
using platform::PolicyDecision;

// Checks the pure decision behind the shell's navigation callback: a request and the www folder go
// in, and a verdict, a log line and an optional address for the desktop come out. Local addresses
// and files inside the folder are allowed silently. Clicked web and mail links are cancelled in
// the view and handed to the desktop, while the other requests in the table are cancelled and
// logged. The last test covers the URL helpers for splitting an address and telling whether a file
// lies inside a folder.
constexpr const char* kWww = "/opt/lanjuan/share/lanjuan/www";

TEST(KernelNavigation, Rules) {
    // One request with its whole expected verdict. An empty log means nothing is logged, and a
    // missing url is logged as "?".
    struct Case {
        std::optional<std::string> url;
        NavigationType type;
        PolicyDecision decision;
        const char* log;
        bool toDesktop;
    };
    const Case cases[] = {
        {std::nullopt, NavigationType::Other, PolicyDecision::Cancel, "[KivApp] 拦截导航: ?", false},
        {"http://127.0.0.1:49597/", NavigationType::Other, PolicyDecision::Allow, "", false},
        {"http://127.0.0.1:8080/other/page?x=1", NavigationType::LinkActivated, PolicyDecision::Allow, "", false},
        {"ws://127.0.0.1:9/", NavigationType::Other, PolicyDecision::Allow, "", false},
        // Look-alikes of the local host are outside sites.
        {"http://127.0.0.1.example.com/", NavigationType::Other, PolicyDecision::Cancel,
         "[KivApp] 拦截导航: http://127.0.0.1.example.com/", false},
        {"http://127.0.0.1@example.com/", NavigationType::Other, PolicyDecision::Cancel,
         "[KivApp] 拦截导航: http://127.0.0.1@example.com/", false},
        {"file:///opt/lanjuan/share/lanjuan/www/index.html", NavigationType::Other, PolicyDecision::Allow, "", false},
        {"file:///opt/lanjuan/share/lanjuan/www/sub/page.html", NavigationType::Reload, PolicyDecision::Allow, "",
         false},
        {"file:///opt/lanjuan/share/lanjuan/www/../secret.html", NavigationType::Other, PolicyDecision::Cancel,
         "[KivApp] 拦截导航: file:///opt/lanjuan/share/lanjuan/www/../secret.html", false},
        {"file:///opt/lanjuan/share/lanjuan/www2/index.html", NavigationType::Other, PolicyDecision::Cancel,
         "[KivApp] 拦截导航: file:///opt/lanjuan/share/lanjuan/www2/index.html", false},
        {"file:///etc/passwd", NavigationType::LinkActivated, PolicyDecision::Cancel,
         "[KivApp] 拦截导航: file:///etc/passwd", false},
        {"https://example.com/a", NavigationType::LinkActivated, PolicyDecision::Cancel,
         "[KivApp] 外部链接转系统浏览器: https://example.com/a", true},
        {"http://example.com/", NavigationType::LinkActivated, PolicyDecision::Cancel,
         "[KivApp] 外部链接转系统浏览器: http://example.com/", true},
        {"mailto:someone@example.com", NavigationType::LinkActivated, PolicyDecision::Cancel,
         "[KivApp] 外部链接转系统浏览器: mailto:someone@example.com", true},
        // Other schemes never reach the desktop, clicked or not.
        {"ftp://example.com/f", NavigationType::LinkActivated, PolicyDecision::Cancel,
         "[KivApp] 拦截导航: ftp://example.com/f", false},
        {"steam://run/1", NavigationType::LinkActivated, PolicyDecision::Cancel, "[KivApp] 拦截导航: steam://run/1",
         false},
        {"https://example.com/scripted", NavigationType::Other, PolicyDecision::Cancel,
         "[KivApp] 拦截导航: https://example.com/scripted", false},
        {"https://example.com/form", NavigationType::FormSubmitted, PolicyDecision::Cancel,
         "[KivApp] 拦截导航: https://example.com/form", false},
        {"about:blank", NavigationType::Other, PolicyDecision::Cancel, "[KivApp] 拦截导航: about:blank", false},
    };
    for (const auto& c : cases) {
        // The third field is true for this whole table; the next test passes false, for requests
        // that ask for a new window.
        auto verdict = decideKernelNavigation({c.url, c.type, true}, kWww);
        SCOPED_TRACE(c.url.value_or("(none)"));
        EXPECT_EQ(verdict.decision, c.decision);
        EXPECT_EQ(verdict.logLine, c.log);
        // Checked in both directions, so a row not meant for the desktop fails if an address is
        // offered. The guard below keeps the dereference to rows that expect one.
        EXPECT_EQ(verdict.openOnDesktop.has_value(), c.toDesktop);
        if (c.toDesktop) {
            // The desktop gets the address exactly as requested, not a normalised form.
            EXPECT_EQ(*verdict.openOnDesktop, *c.url);
        }
    }
}

TEST(KernelNavigation, NewWindowRequestsFollowTheSameRules) {
    auto local = decideKernelNavigation({"http://127.0.0.1:49597/x", NavigationType::LinkActivated, false}, kWww);
    EXPECT_EQ(local.decision, PolicyDecision::Allow);
    auto outside = decideKernelNavigation({"https://example.com/", NavigationType::LinkActivated, false}, kWww);
    // Comparing the optional itself fails cleanly when it is empty, with no dereference.
    EXPECT_EQ(outside.openOnDesktop, "https://example.com/");
}

TEST(UrlParts, FileInsideFolder) {
    // A trailing slash on the folder makes no difference; the lines below leave it out.
    EXPECT_TRUE(isFileUrlInside("file:///a/www/index.html", "/a/www/"));
    EXPECT_TRUE(isFileUrlInside("file:///a/www/%E4%B9%A6.html", "/a/www"));
    // The folder is not inside itself: something must follow its name.
    EXPECT_FALSE(isFileUrlInside("file:///a/www", "/a/www"));
    // %2e%2e decodes to "..", so the path climbs out of the folder although its raw text starts
    // with it.
    EXPECT_FALSE(isFileUrlInside("file:///a/www/%2e%2e/x", "/a/www"));
    // Here "a" is a host and not a directory, and the scheme alone rules the address out.
    EXPECT_FALSE(isFileUrlInside("http://a/www/x", "/a/www"));
    EXPECT_FALSE(parseUrl("not a url"));
    EXPECT_EQ(parseUrl("HTTP://Example.com/")->scheme, "http");
}

}  // namespace
}  // namespace kiv
