/*
 * Converts cookies between the shell's WebCookie and libsoup's form, and picks those a request
 * would carry. cookiesSentTo fills a temporary jar through toSoupCookie, lets libsoup match and
 * order them, and reads the result back with fromSoupCookie.
 */
#include "platform/soup_cookies.h"

#include "common/glib_ptr.h"

namespace kiv::platform {

SoupCookiePtr toSoupCookie(const WebCookie& cookie) {
    // A max age of -1 makes a session cookie. It stays one when there is no expiry, or when the
    // time is outside GDateTime's range and the constructor below returns null.
    SoupCookiePtr soup(soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                                       cookie.path.c_str(), -1));
    if (cookie.expires) {
        GDateTime* expires = g_date_time_new_from_unix_utc(*cookie.expires);
        if (expires) {
            soup_cookie_set_expires(soup.get(), expires);
            g_date_time_unref(expires);
        }
    }
    soup_cookie_set_secure(soup.get(), cookie.secure);
    soup_cookie_set_http_only(soup.get(), cookie.httpOnly);
    return soup;
}

WebCookie fromSoupCookie(SoupCookie* soup) {
    WebCookie cookie;
    cookie.name = soup_cookie_get_name(soup);
    cookie.value = soup_cookie_get_value(soup);
    cookie.domain = soup_cookie_get_domain(soup);
    cookie.path = soup_cookie_get_path(soup);
    if (GDateTime* expires = soup_cookie_get_expires(soup)) cookie.expires = g_date_time_to_unix(expires);
    cookie.secure = soup_cookie_get_secure(soup);
    cookie.httpOnly = soup_cookie_get_http_only(soup);
    return cookie;
}

std::vector<WebCookie> cookiesSentTo(const std::vector<WebCookie>& cookies, const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!uri) return {};
    GObjectPtr<SoupCookieJar> jar(soup_cookie_jar_new());
    soup_cookie_jar_set_accept_policy(jar.get(), SOUP_COOKIE_JAR_ACCEPT_ALWAYS);
    // The jar takes ownership of each cookie added, hence release(): keeping the pointer would
    // free it twice.
    for (const WebCookie& cookie : cookies) soup_cookie_jar_add_cookie(jar.get(), toSoupCookie(cookie).release());
    // TRUE includes HttpOnly cookies, as for a real request. The list and its cookies belong to
    // the caller.
    GSList* sent = soup_cookie_jar_get_cookie_list(jar.get(), uri, /*for_http=*/TRUE);
    std::vector<WebCookie> out;
    for (GSList* item = sent; item; item = item->next) out.push_back(fromSoupCookie(static_cast<SoupCookie*>(item->data)));
    g_slist_free_full(sent, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    g_uri_unref(uri);
    return out;
}

}  // namespace kiv::platform
