#include "common/main_queue.h"

#include <glib.h>

namespace kiv {

void runOnMain(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    GSource* source = g_idle_source_new();
    // Default rather than idle priority: replies must not starve behind redraws.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

bool isMainThread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace kiv
