#include "common/main_queue.h"

#include <glib.h>

#include <deque>
#include <mutex>

namespace kiv {
namespace {

// Work crosses threads through this queue and its std::mutex rather than through GLib's own
// source list: GLib's locks are invisible to ThreadSanitizer, so a hand-over made only through
// them looks like a race. The one GLib call a worker makes is the wake-up.
struct MainQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> pending;
};

MainQueue& mainQueue() {
    static MainQueue queue;
    return queue;
}

bool hasPending() {
    std::lock_guard lock(mainQueue().mutex);
    return !mainQueue().pending.empty();
}

gboolean prepare(GSource*, gint* timeout) {
    *timeout = -1;
    return hasPending();
}

gboolean check(GSource*) { return hasPending(); }

// One item per dispatch, as a source of its own would run, so a nested main loop inside an
// item still runs the items queued after it.
gboolean dispatch(GSource*, GSourceFunc, gpointer) {
    std::function<void()> next;
    {
        std::lock_guard lock(mainQueue().mutex);
        if (mainQueue().pending.empty()) return G_SOURCE_CONTINUE;
        next = std::move(mainQueue().pending.front());
        mainQueue().pending.pop_front();
    }
    next();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs queueFuncs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

// Attached while the process starts, on its first thread, before any worker can queue work.
[[maybe_unused]] const bool queueAttached = [] {
    GSource* source = g_source_new(&queueFuncs, sizeof(GSource));
    // Default rather than idle priority: replies must not starve behind redraws.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_can_recurse(source, TRUE);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return true;
}();

}  // namespace

void runOnMain(std::function<void()> fn) {
    {
        std::lock_guard lock(mainQueue().mutex);
        mainQueue().pending.push_back(std::move(fn));
    }
    g_main_context_wakeup(g_main_context_default());
}

bool isMainThread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace kiv
