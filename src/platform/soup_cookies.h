#pragma once
// Cookies in libsoup's form, which WebKitGTK's cookie store speaks, and the rules of libsoup's
// cookie jar for which cookies go with a request.
#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/web_cookie_store.h"

namespace kiv::platform {

struct SoupCookieDeleter {
    void operator()(SoupCookie* cookie) const { soup_cookie_free(cookie); }
};
using SoupCookiePtr = std::unique_ptr<SoupCookie, SoupCookieDeleter>;

SoupCookiePtr toSoupCookie(const WebCookie& cookie);
WebCookie fromSoupCookie(SoupCookie* cookie);

// The cookies of `cookies` a cookie jar would send with a request to `url`, in the order it would
// send them: domain, path, secure and expiry rules of libsoup's jar, the one WebKitGTK's web views
// send their cookies with. Empty when the address does not parse.
std::vector<WebCookie> cookiesSentTo(const std::vector<WebCookie>& cookies, const std::string& url);

}  // namespace kiv::platform
