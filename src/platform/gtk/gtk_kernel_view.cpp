/*
 * Hosts one web view and carries traffic both ways: strings the page posts to the "kiv" handler go
 * to the bridge, and scripts go in through evaluateJavaScript. The signal callbacks are static and
 * find their object through the data pointer, so they must be disconnected before the object goes.
 * WebKit's load signals are reduced, with the help of committed_ and failed_, to the events set by
 * setLoadEvents.
 */
#include "platform/gtk/gtk_kernel_view.h"

#include "bridge/kiv_bridge.h"
#include "common/glib_ptr.h"
#include "platform/gtk/web_context.h"

namespace kiv::gtk {

GtkKernelView::GtkKernelView(const std::shared_ptr<KivBridge>& bridge) : bridge_(bridge) {
    content_ = webkit_user_content_manager_new();
    // Connected before the handler is registered, so no message can arrive without a listener.
    g_signal_connect(content_, "script-message-received::kiv", G_CALLBACK(onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler(content_, "kiv");
    std::string source = bridge->userScript();
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedWebContext(),
                                         "user-content-manager", content_, nullptr));
    // A new widget has a floating reference. Sinking it makes the reference ours, so a container
    // that takes the view and later drops it does not free it.
    g_object_ref_sink(view_);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
}

GtkKernelView::~GtkKernelView() {
    // Others may still hold references to the view or the content manager; a signal from them
    // after this point would reach a destroyed object.
    g_signal_handlers_disconnect_by_data(content_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
    g_object_unref(content_);
}

void GtkKernelView::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* me = static_cast<GtkKernelView*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;  // only string bodies are messages
    GCharPtr text(jsc_value_to_string(value));
    // The bridge is held weakly: a message that comes after it is gone is dropped, and the lock
    // keeps it alive during didReceive.
    auto bridge = me->bridge_.lock();
    if (bridge && text) bridge->didReceive(text.get());
}

void GtkKernelView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* me = static_cast<GtkKernelView*>(self);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            // Both flags describe the current load only; a failure left over from the last one
            // would suppress this one's finished event.
            me->committed_ = false;
            me->failed_ = false;
            break;
        case WEBKIT_LOAD_COMMITTED:
            me->committed_ = true;
            break;
        case WEBKIT_LOAD_FINISHED:
            // WebKit reports FINISHED after a failure too; only a clean load counts as loaded.
            if (!me->failed_ && me->events_.finished) me->events_.finished();
            break;
        default:
            break;
    }
}

gboolean GtkKernelView::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
    auto* me = static_cast<GtkKernelView*>(self);
    me->failed_ = true;
    std::string description = error && error->message ? error->message : "";
    // The commit decides which handler hears of it. For STARTED, a failure, then FINISHED, only
    // failedBeforeCommit runs; with COMMITTED ahead of the failure, only failedAfterCommit does.
    auto& handler = me->committed_ ? me->events_.failedAfterCommit : me->events_.failedBeforeCommit;
    if (handler) handler(description);
    // FALSE lets WebKit go on with its own handling of the error.
    return FALSE;
}

void GtkKernelView::evaluateJavaScript(const std::string& script) {
    // No callback is given, so the script's result and any error it throws are discarded.
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

std::string GtkKernelView::currentURL() const {
    const char* uri = webkit_web_view_get_uri(view_);
    // WebKit gives null until something has been loaded.
    return uri ? uri : "";
}

void GtkKernelView::loadURL(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void GtkKernelView::loadFile(const std::string& path) {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (uri) webkit_web_view_load_uri(view_, uri.get());
}

void GtkKernelView::loadHTML(const std::string& html) { webkit_web_view_load_html(view_, html.c_str(), nullptr); }

void GtkKernelView::reload() { webkit_web_view_reload(view_); }

void GtkKernelView::setLoadEvents(platform::LoadEvents events) { events_ = std::move(events); }

}  // namespace kiv::gtk
