#include "gtk/gtk_browser_view.h"

#include <cstring>
#include <string>

#include "common/glib_ptr.h"
#include "gtk/navigation_action.h"
#include "gtk/web_context.h"

namespace kiv::gtk {
namespace {

// What one download carries from its start to its end.
struct DownloadState {
    platform::DownloadHandlers handlers;
    bool failed = false;
};

gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    if (!state->handlers.destination) {
        webkit_download_cancel(download);
        return TRUE;
    }
    WebKitURIResponse* response = webkit_download_get_response(download);
    const char* mime = response ? webkit_uri_response_get_mime_type(response) : nullptr;
    // The answer may come after a trip to the work pool; the download waits for it (WebKit 2.40+).
    std::shared_ptr<WebKitDownload> held(WEBKIT_DOWNLOAD(g_object_ref(download)),
                                         [](WebKitDownload* d) { g_object_unref(d); });
    state->handlers.destination(suggested ? suggested : "", mime ? mime : "",
                                [held](std::optional<std::string> file) {
                                    GCharPtr uri(file ? g_filename_to_uri(file->c_str(), nullptr, nullptr) : nullptr);
                                    if (!uri) {
                                        webkit_download_cancel(held.get());
                                        return;
                                    }
                                    // The handler reserved the file empty, so that two downloads
                                    // never pick the same one.
                                    webkit_download_set_allow_overwrite(held.get(), TRUE);
                                    webkit_download_set_destination(held.get(), uri.get());
                                });
    return TRUE;
}

// Content-Disposition's type is "attachment", in any case, as WebKit reads it.
bool isAttachment(WebKitResponsePolicyDecision* decision) {
    SoupMessageHeaders* headers =
        webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!disposition) return false;
    std::string type(disposition, std::strcspn(disposition, ";"));
    GCharPtr trimmed(g_strstrip(g_strdup(type.c_str())));
    return g_ascii_strcasecmp(trimmed.get(), "attachment") == 0;
}

// Sites in the pane get no dialog of the app's: alert returns at once, confirm gives false,
// prompt null, a page that asks before it is left is left, and WebKit shows none of its own.
gboolean refuseScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return TRUE;
}

// A file input gets nothing, and printing opens no dialog either.
gboolean refuseFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
}

gboolean refusePrinting(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

void onDownloadFailed(WebKitDownload*, GError*, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    state->failed = true;
    if (state->handlers.failed) state->handlers.failed();
}

void onDownloadFinished(WebKitDownload*, gpointer data) {
    // WebKit reports the end of a failed download too, after its failure.
    auto* state = static_cast<DownloadState*>(data);
    if (!state->failed && state->handlers.finished) state->handlers.finished();
}

}  // namespace

GtkBrowserView::GtkBrowserView(const std::string& userAgent) {
    // A content manager of its own, left empty: no message handler, no injected script.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedWebContext(),
                                         "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_ref_sink(view_);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, TRUE);
    webkit_settings_set_user_agent(settings, userAgent.c_str());
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(refuseScriptDialog), nullptr);
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(refuseFileChooser), nullptr);
    g_signal_connect(view_, "print", G_CALLBACK(refusePrinting), nullptr);
    g_signal_connect(sharedWebContext(), "download-started", G_CALLBACK(onDownloadStarted), this);
}

GtkBrowserView::~GtkBrowserView() {
    g_signal_handlers_disconnect_by_data(sharedWebContext(), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_)))
        gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view_));
    g_object_unref(view_);
}

gboolean GtkBrowserView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
    auto* me = static_cast<GtkBrowserView*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // As a desktop browser does: what cannot be shown (a book file, say) is saved instead,
        // and so is an attachment (WebKit's own rule, which also covers sub-frames).
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response) ||
            (webkit_response_policy_decision_is_mime_type_supported(response) && !isAttachment(response)))
            return FALSE;
        if (me->loadAsked_) {
            // A load asked for after this navigation started stops it before WebKit hands the
            // response over to the download, which would vanish without a trace: the address is
            // downloaded afresh instead, by a request of its own.
            GObjectPtr<WebKitDownload> download(webkit_web_view_download_uri(
                me->view_, webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response))));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    if (!me->navigation_.decidePolicy) return FALSE;
    const platform::PolicyDecision answer = me->navigation_.decidePolicy(navigationActionOf(decision, type));
    if (answer == platform::PolicyDecision::Cancel) me->loadAsked_ = false;  // that load will not start
    answerPolicy(decision, answer);
    return TRUE;
}

void GtkBrowserView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* me = static_cast<GtkBrowserView*>(self);
    if (event == WEBKIT_LOAD_STARTED) {
        me->failed_ = false;
        me->loadAsked_ = false;
        if (me->navigation_.started) me->navigation_.started();
    } else if (event == WEBKIT_LOAD_FINISHED && !me->failed_ && me->navigation_.finished) {
        // WebKit reports FINISHED after a failure too; only a clean load counts.
        me->navigation_.finished();
    }
}

gboolean GtkBrowserView::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error, gpointer self) {
    auto* me = static_cast<GtkBrowserView*>(self);
    me->failed_ = true;
    // Superseded loads and responses turned into downloads end this way; neither failed.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return FALSE;
    std::string description = error && error->message ? error->message : "";
    auto& handler = event == WEBKIT_LOAD_COMMITTED ? me->navigation_.failedAfterCommit : me->navigation_.failedBeforeCommit;
    if (handler) handler(description);
    return FALSE;  // the site's error page stays WebKit's, as in a browser
}

void GtkBrowserView::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    auto* me = static_cast<GtkBrowserView*>(self);
    if (me->navigation_.processTerminated) me->navigation_.processTerminated();
}

void GtkBrowserView::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    // The context is shared with the kernel views, whose downloads are not the pane's.
    auto* me = static_cast<GtkBrowserView*>(self);
    if (webkit_download_get_web_view(download) != me->view_) return;
    if (!me->downloadStarted_) {
        webkit_download_cancel(download);
        return;
    }
    auto* state = new DownloadState{me->downloadStarted_(), false};
    g_object_set_data_full(G_OBJECT(download), "kiv-download", state,
                           [](gpointer data) { delete static_cast<DownloadState*>(data); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), state);
    g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), state);
    g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), state);
}

void GtkBrowserView::evaluateJavaScript(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

std::optional<std::string> GtkBrowserView::url() const {
    const char* uri = webkit_web_view_get_uri(view_);
    if (!uri || !*uri) return std::nullopt;
    return uri;
}

std::optional<std::string> GtkBrowserView::title() const {
    const char* text = webkit_web_view_get_title(view_);
    if (!text) return std::nullopt;
    return text;
}

bool GtkBrowserView::canGoBack() const { return webkit_web_view_can_go_back(view_); }
bool GtkBrowserView::canGoForward() const { return webkit_web_view_can_go_forward(view_); }

void GtkBrowserView::loadURL(const std::string& url) {
    loadAsked_ = true;
    webkit_web_view_load_uri(view_, url.c_str());
}

void GtkBrowserView::loadBlank() {
    loadAsked_ = true;
    webkit_web_view_load_html(view_, "<html><body></body></html>", nullptr);
}

void GtkBrowserView::goBack() {
    loadAsked_ = true;
    webkit_web_view_go_back(view_);
}

void GtkBrowserView::goForward() {
    loadAsked_ = true;
    webkit_web_view_go_forward(view_);
}

void GtkBrowserView::reload() {
    loadAsked_ = true;
    webkit_web_view_reload(view_);
}

void GtkBrowserView::stopLoading() { webkit_web_view_stop_loading(view_); }

void GtkBrowserView::setFrame(const platform::Frame& frame) {
    frame_ = frame;
    // The overlay asks for the frame again when it lays out its children.
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_))) gtk_widget_queue_resize(parent);
}

bool GtkBrowserView::isHidden() const { return !gtk_widget_get_visible(GTK_WIDGET(view_)); }

void GtkBrowserView::setHidden(bool hidden) { gtk_widget_set_visible(GTK_WIDGET(view_), !hidden); }

}  // namespace kiv::gtk
