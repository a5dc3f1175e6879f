/*
 * Copies the service's cookies from the client's session into the web views' store, and deletes
 * them there again. Both operations pass through onMain, so the store is changed on the main
 * thread whichever thread asked. Deletion keeps no record of what was copied: it matches cookie
 * domains against the host of the current service address.
 */
#include <string_view>

#include "account/kiv_account.h"
#include "account/service_address.h"
#include "common/main_queue.h"
#include "platform/soup_cookies.h"

namespace kiv {
namespace {

std::string comparable(std::string_view name) {
    // An IPv6 host may come with or without brackets, so "[::1]" and "::1" compare equal.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void onMain(std::function<void()> work) {
    if (isMainThread())
        work();
    else
        runOnMain(std::move(work));
}

}  // namespace

bool isServiceCookieDomain(const std::string& domain, const std::string& host) {
    std::string service = comparable(host);
    std::string_view bare = domain;
    if (bare.starts_with('.')) bare.remove_prefix(1);
    std::string cookie = comparable(bare);
    if (service.empty() || cookie.empty()) return false;
    // For the host "a.org", "x.a.org" matches but "xa.org" does not, as the character before the
    // suffix must be a dot. The size test keeps that index from wrapping below zero.
    return cookie == service ||
           (cookie.size() > service.size() && cookie.ends_with(service) && cookie[cookie.size() - service.size() - 1] == '.');
}

void KivAccount::mirrorCookieToWebView(std::function<void()> then) {
    auto store = platform::webCookieStore();
    std::vector<platform::WebCookie> cookies;
    // The cookies are read before the hop to the main thread, so the copy shows the session as it
    // was at the call.
    if (store) cookies = platform::cookiesSentTo(session_.cookies(), baseURL());
    if (cookies.empty()) {
        if (then) then();
        return;
    }
    onMain([store, cookies = std::move(cookies), then = std::move(then)] {
        store->add(cookies, [then] {
            if (then) then();
        });
    });
}

void KivAccount::clearMirroredCookies() {
    std::string host = account::hostOf(baseURL());
    auto store = platform::webCookieStore();
    if (host.empty() || !store) return;
    onMain([store, host] {
        store->removeWhere([host](const platform::WebCookie& cookie) { return isServiceCookieDomain(cookie.domain, host); });
    });
}

}  // namespace kiv
