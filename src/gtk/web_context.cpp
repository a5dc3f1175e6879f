#include "gtk/web_context.h"

#include <filesystem>

#include "common/glib_ptr.h"
#include "common/log.h"
#include "common/paths.h"
#include "platform/site_data.h"
#include "platform/web_sandbox.h"

namespace kiv::gtk {
namespace {

// Before any web process exists: WebKit refuses both changes once one has been spawned.
void confineWebProcesses(WebKitWebContext* ctx) {
    const platform::WebSandboxVerdict& verdict = platform::webSandboxVerdict();
    logLine(verdict.logLine);
    if (!verdict.enabled) return;
    webkit_web_context_set_sandbox_enabled(ctx, TRUE);
    // The file-system fallback loads the kernel from its folder; nothing else of ours is read
    // there directly (the server hands out books and imports).
    std::string kernel = paths::join(paths::resourcesDir(), "www");
    std::error_code error;
    if (std::filesystem::is_directory(kernel, error)) webkit_web_context_add_path_to_sandbox(ctx, kernel.c_str(), TRUE);
}

}  // namespace

WebKitWebContext* sharedWebContext() {
    static WebKitWebContext* context = [] {
        platform::SiteDataFolders folders = platform::siteDataFolders();
        GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
            "base-data-directory", folders.data.c_str(),  //
            "base-cache-directory", folders.cache.c_str(), nullptr));
        // The context keeps its own reference to the manager, and lives as long as the process.
        WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager.get());
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(ctx),
                                                     folders.cookieDatabase.c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        confineWebProcesses(ctx);
        return ctx;
    }();
    return context;
}

}  // namespace kiv::gtk
