/*
 * Creates the process's single WebKit context on first use and returns the same one ever after, so
 * views built on it share cookies and site data stored in the folders siteDataFolders() names.
 */
#include "platform/gtk/web_context.h"

#include "common/glib_ptr.h"
#include "platform/site_data.h"

namespace kiv::gtk {

WebKitWebContext* sharedWebContext() {
    static WebKitWebContext* context = [] {
        platform::SiteDataFolders folders = platform::siteDataFolders();
        GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
            "base-data-directory", folders.data.c_str(),  //
            "base-cache-directory", folders.cache.c_str(), nullptr));
        // The context keeps its own reference to the manager, and lives as long as the process.
        WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager.get());
        // The base directories don't make cookies persistent: without this call WebKitGTK keeps
        // them in memory and they end with the process.
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(ctx),
                                                     folders.cookieDatabase.c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        return ctx;
    }();
    return context;
}

}  // namespace kiv::gtk
