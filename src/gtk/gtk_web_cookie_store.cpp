/*
 * Adds and deletes cookies in the shared web context through WebKit's asynchronous cookie manager.
 * An add starts one operation per cookie, and a shared countdown tells when the last has ended. A
 * conditional removal first fetches all cookies, then tests each one in the callback and requests
 * the deletion of those that match.
 */
#include "gtk/gtk_web_cookie_store.h"

#include <webkit2/webkit2.h>

#include <memory>

#include "gtk/web_context.h"
#include "platform/soup_cookies.h"

namespace kiv::gtk {
namespace {

WebKitCookieManager* cookieManager() { return webkit_web_context_get_cookie_manager(sharedWebContext()); }

// The continuation of one add(): runs once the last cookie is stored.
struct PendingAdds {
    size_t left;
    std::function<void()> done;
};

void onAdded(GObject* manager, GAsyncResult* result, gpointer data) {
    // A failed store is not reported to the caller; it waits for every operation either way.
    webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
    // Every operation owns its own heap-allocated shared_ptr, deleted below; the last one to go
    // frees the counter. With three cookies, left goes 2, 1, 0, and done runs in the third
    // callback.
    auto* pending = static_cast<std::shared_ptr<PendingAdds>*>(data);
    if (--(*pending)->left == 0 && (*pending)->done) (*pending)->done();
    delete pending;
}

using Matcher = std::function<bool(const platform::WebCookie&)>;

void onAllCookies(GObject* manager, GAsyncResult* result, gpointer data) {
    // Takes back the matcher that removeWhere allocated, so it is freed on return. If the fetch
    // fails, the list is null and nothing is deleted.
    std::unique_ptr<Matcher> matches(static_cast<Matcher*>(data));
    GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
    for (GList* item = cookies; item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        if ((*matches)(platform::fromSoupCookie(cookie)))
            webkit_cookie_manager_delete_cookie(WEBKIT_COOKIE_MANAGER(manager), cookie, nullptr, nullptr, nullptr);
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
}

class GtkWebCookieStore : public platform::WebCookieStore {
public:
    void add(const std::vector<platform::WebCookie>& cookies, std::function<void()> done) override {
        // Without any operation no callback would ever bring the counter to zero, so done runs
        // here, before add returns.
        if (cookies.empty()) {
            if (done) done();
            return;
        }
        auto pending = std::make_shared<PendingAdds>(PendingAdds{cookies.size(), std::move(done)});
        for (const auto& cookie : cookies) {
            platform::SoupCookiePtr soup = platform::toSoupCookie(cookie);
            webkit_cookie_manager_add_cookie(cookieManager(), soup.get(), nullptr, onAdded,
                                             new std::shared_ptr<PendingAdds>(pending));
        }
    }

    void removeWhere(std::function<bool(const platform::WebCookie&)> matches) override {
        webkit_cookie_manager_get_all_cookies(cookieManager(), nullptr, onAllCookies, new Matcher(std::move(matches)));
    }
};

}  // namespace

void installGtkWebCookieStore() { platform::setWebCookieStore(std::make_shared<GtkWebCookieStore>()); }

}  // namespace kiv::gtk
