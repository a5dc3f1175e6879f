/*
 * Removes website data from the shared web context, either for one host or for all hosts. A
 * removal for one host takes two asynchronous steps, fetching the records and then removing those
 * that match; a removal without a host is a single clear. One heap-allocated Call travels through
 * the callbacks as their user data, and whichever callback ends the chain runs done and frees it.
 */
#include "gtk/gtk_site_data_store.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "common/glib_ptr.h"
#include "common/log.h"
#include "gtk/web_context.h"
#include "platform/site_data.h"

namespace kiv::gtk {
namespace {

using Done = std::function<void(bool)>;

// Each type adds its flags to one mask, so duplicates change nothing. Cookies with NetworkCache
// gives three flags, because the network cache is split into a disk and a memory part; an empty
// list gives 0.
WebKitWebsiteDataTypes engineTypes(const std::vector<platform::SiteDataType>& types) {
    unsigned bits = 0;
    for (platform::SiteDataType type : types) {
        switch (type) {
            case platform::SiteDataType::CacheStorage: bits |= WEBKIT_WEBSITE_DATA_DOM_CACHE; break;
            case platform::SiteDataType::ServiceWorkers: bits |= WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS; break;
            case platform::SiteDataType::Cookies: bits |= WEBKIT_WEBSITE_DATA_COOKIES; break;
            case platform::SiteDataType::HstsPolicies: bits |= WEBKIT_WEBSITE_DATA_HSTS_CACHE; break;
            case platform::SiteDataType::NetworkCache:
                bits |= WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_MEMORY_CACHE;
                break;
        }
    }
    return static_cast<WebKitWebsiteDataTypes>(bits);
}

WebKitWebsiteDataManager* manager() { return webkit_web_context_get_website_data_manager(sharedWebContext()); }

// What one asynchronous engine call carries to its callback.
struct Call {
    WebKitWebsiteDataTypes types;
    std::string host;
    Done done;
};

// Takes over both the call and the error, which may be null. The caller's done hears only the
// boolean; the error text goes to the log.
void finish(std::unique_ptr<Call> call, bool removed, GError* raw) {
    GErrorPtr error(raw);
    if (error) logLine(std::string("[KivStorage] 网页数据移除失败: ") + error->message);
    call->done(removed);
}

void onRemoved(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    bool removed = webkit_website_data_manager_remove_finish(manager(), result, &error);
    finish(std::move(call), removed, error);
}

void onCleared(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    bool removed = webkit_website_data_manager_clear_finish(manager(), result, &error);
    finish(std::move(call), removed, error);
}

// The engine groups site data by host, so only the records of that host are handed back.
void onFetched(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    GList* records = webkit_website_data_manager_fetch_finish(manager(), result, &error);
    if (error) {
        finish(std::move(call), false, error);
        return;
    }
    GList* chosen = nullptr;
    for (GList* item = records; item; item = item->next) {
        auto* record = static_cast<WebKitWebsiteData*>(item->data);
        if (call->host == webkit_website_data_get_name(record)) chosen = g_list_prepend(chosen, record);
    }
    if (!chosen) {
        g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        call->done(true);  // nothing of that host is kept
        return;
    }
    // Read before the call below: arguments have no fixed evaluation order, so call->types could
    // otherwise be read after release() had emptied the pointer.
    WebKitWebsiteDataTypes types = call->types;
    webkit_website_data_manager_remove(manager(), types, chosen, nullptr, onRemoved, call.release());
    // Frees just the list nodes. The records belong to the fetched list and are released once,
    // with it, on the next line.
    g_list_free(chosen);
    g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
}

class GtkSiteDataStore : public platform::SiteDataStore {
public:
    void remove(const platform::SiteDataRemoval& removal, Done done) override {
        auto call = std::make_unique<Call>(Call{engineTypes(removal.types), removal.host.value_or(""), std::move(done)});
        WebKitWebsiteDataTypes types = call->types;
        // The presence of a host picks the path, not its text. In the clear call, the time span of
        // 0 means data of any age.
        if (removal.host)
            webkit_website_data_manager_fetch(manager(), types, nullptr, onFetched, call.release());
        else
            webkit_website_data_manager_clear(manager(), types, 0, nullptr, onCleared, call.release());
    }
};

}  // namespace

void installGtkSiteDataStore() { platform::setSiteDataStore(std::make_shared<GtkSiteDataStore>()); }

}  // namespace kiv::gtk
