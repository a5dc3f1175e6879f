#include "platform/gtk/web_context.h"

#include "common/paths.h"

namespace kiv::gtk {

WebKitWebContext* sharedWebContext() {
    static WebKitWebContext* context = [] {
        std::string base = paths::join(paths::appDataDir(), "WebKit");
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", paths::join(base, "data").c_str(),  //
            "base-cache-directory", paths::join(base, "cache").c_str(), nullptr);
        WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);  // the context keeps its own reference
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(ctx),
                                                     paths::join(base, "cookies.sqlite").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        return ctx;
    }();
    return context;
}

}  // namespace kiv::gtk
