/*
 * Drives a single WebKit web view and turns its signals into calls on the platform layer's
 * callbacks. The static handlers get the object back through their user data: script messages go
 * to the bridge, loads and policy questions to the navigation events, and dialogs and file
 * requests to the UI events. The load handlers share three flags with showSubstituteHTML, so that
 * neither a substitute page nor the load it replaces is reported as navigation. Dialog and file
 * requests may be answered later, because the reply closures hold a reference to the WebKit
 * object.
 */
#include "gtk/gtk_kernel_view.h"

#include <memory>
#include <vector>

#include "common/glib_ptr.h"
#include "gtk/navigation_action.h"
#include "gtk/web_context.h"

namespace kiv::gtk {
namespace {

// The default case only meets alerts in practice: onScriptDialog answers before-unload questions
// itself before it asks for a kind.
platform::ScriptDialogKind dialogKind(WebKitScriptDialogType type) {
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: return platform::ScriptDialogKind::Confirm;
        case WEBKIT_SCRIPT_DIALOG_PROMPT: return platform::ScriptDialogKind::Prompt;
        default: return platform::ScriptDialogKind::Alert;
    }
}

}  // namespace

GtkKernelView::GtkKernelView(const std::shared_ptr<platform::ScriptMessageSink>& bridge) : bridge_(bridge) {
    content_.reset(webkit_user_content_manager_new());
    // Connected before the handler name is registered, so no message can arrive unheard. The part
    // after "::" has to equal the registered name.
    g_signal_connect(content_.get(), "script-message-received::kiv", G_CALLBACK(onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler(content_.get(), "kiv");

    // Both properties can only be given at construction. Sinking the floating reference makes
    // view_ a real owner, so the widget stays alive even when a container lets go of it.
    view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedWebContext(),
                                                               "user-content-manager", content_.get(), nullptr))));
    WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_.get(), "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
    g_signal_connect(view_.get(), "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(view_.get(), "run-file-chooser", G_CALLBACK(onRunFileChooser), this);
}

// The handlers carry a raw pointer to this object, and the container may keep the widget alive
// after view_ drops its reference. Disconnecting first keeps later signals from reaching a
// destroyed object.
GtkKernelView::~GtkKernelView() {
    g_signal_handlers_disconnect_by_data(content_.get(), this);
    g_signal_handlers_disconnect_by_data(view_.get(), this);
}

// The value is borrowed from the result, while the string made from it is owned here and freed by
// GCharPtr. The bridge is held weakly, so a message that arrives after it has gone is dropped.
void GtkKernelView::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* me = static_cast<GtkKernelView*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;  // only string bodies are messages
    GCharPtr text(jsc_value_to_string(value));
    auto bridge = me->bridge_.lock();
    if (bridge && text) bridge->didReceiveScriptMessage(text.get());
}

gboolean GtkKernelView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer self) {
    auto* me = static_cast<GtkKernelView*>(self);
    // Returning FALSE leaves the decision to WebKit. Responses always take that path, so the
    // callback is asked about navigations and new windows only.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE || !me->navigation_.decidePolicy) return FALSE;
    answerPolicy(decision, me->navigation_.decidePolicy(navigationActionOf(decision, type)));
    return TRUE;
}

// Example: showSubstituteHTML sets substitutePending_, and a late FINISHED from the replaced load
// is then ignored. The substitute's STARTED moves the mark to substituteLoading_, which silences
// its own events too. The next ordinary STARTED finds nothing pending, clears substituteLoading_
// and is reported again.
void GtkKernelView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* me = static_cast<GtkKernelView*>(self);
    if (event == WEBKIT_LOAD_STARTED) {
        // Comes before the substitute check, so the bridge hears of substitute pages as well,
        // unlike the navigation events.
        if (auto bridge = me->bridge_.lock()) bridge->pageLoadStarted();
        me->substituteLoading_ = me->substitutePending_;
        me->substitutePending_ = false;
        me->failed_ = false;
    }
    // Once a substitute page is asked for, the load it replaces may still report; that load no
    // longer counts.
    if (me->substituteLoading_ || me->substitutePending_) return;
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            if (me->navigation_.started) me->navigation_.started();
            break;
        case WEBKIT_LOAD_COMMITTED:
            if (me->navigation_.committed) me->navigation_.committed();
            break;
        case WEBKIT_LOAD_FINISHED:
            // WebKit reports FINISHED after a failure too; only a clean load counts as loaded.
            if (!me->failed_ && me->navigation_.finished) me->navigation_.finished();
            break;
        default:
            break;
    }
}

// WebKit emits this before the FINISHED of the same load, and failed_ carries the outcome across
// to onLoadChanged. It is set for cancelled loads too, so they are reported neither as failed nor
// as finished.
gboolean GtkKernelView::onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error, gpointer self) {
    auto* me = static_cast<GtkKernelView*>(self);
    me->failed_ = true;
    // A load superseded by another one (a new address, a reload, the substitute page) ends
    // cancelled: it did not fail, and the newer load reports its own outcome.
    const bool superseded = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (!me->substituteLoading_ && !me->substitutePending_ && !superseded) {
        std::string description = error && error->message ? error->message : "";
        // The event is the stage the load had reached: COMMITTED means part of the page was
        // already in place, anything earlier means the previous page is still there. The return
        // value below is true as soon as either handler is set, even when this failure was not
        // reported.
        auto& handler =
            event == WEBKIT_LOAD_COMMITTED ? me->navigation_.failedAfterCommit : me->navigation_.failedBeforeCommit;
        if (handler) handler(description);
    }
    // WebKit would otherwise show an error page of its own; the shell decides what is shown.
    return me->navigation_.failedBeforeCommit || me->navigation_.failedAfterCommit;
}

void GtkKernelView::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    auto* me = static_cast<GtkKernelView*>(self);
    if (me->navigation_.processTerminated) me->navigation_.processTerminated();
}

// The page's script stays blocked until the dialog is closed, which may be long after this handler
// returns. Returning TRUE tells WebKit that the dialog is taken care of.
gboolean GtkKernelView::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    auto* me = static_cast<GtkKernelView*>(self);
    if (!me->ui_.scriptDialog) return FALSE;
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);  // pages leave without asking
        return TRUE;
    }
    platform::ScriptDialogRequest request;
    request.kind = dialogKind(type);
    request.message = webkit_script_dialog_get_message(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) request.defaultText = webkit_script_dialog_prompt_get_default_text(dialog);
    // The page waits until the last reference goes; a reply that is dropped unanswered still ends it.
    std::shared_ptr<WebKitScriptDialog> held(webkit_script_dialog_ref(dialog), [](WebKitScriptDialog* d) {
        webkit_script_dialog_close(d);
        webkit_script_dialog_unref(d);
    });
    // The answer has to be stored in the dialog before the reference is dropped, since dropping
    // the last one closes it. Calling the same reply again finds held empty and does nothing. A
    // prompt answered without text leaves its text unset.
    me->ui_.scriptDialog(request, [held, type](const platform::ScriptDialogAnswer& answer) mutable {
        if (!held) return;
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(held.get(), answer.confirmed);
        if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && answer.text)
            webkit_script_dialog_prompt_set_text(held.get(), answer.text->c_str());
        held.reset();
    });
    return TRUE;
}

// Works like onScriptDialog, but the outcome must be given explicitly: the shared answered flag
// tells the deleter whether it still has to cancel.
gboolean GtkKernelView::onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) {
    auto* me = static_cast<GtkKernelView*>(self);
    if (!me->ui_.fileChooser) return FALSE;
    platform::FileChooserRequest options;
    options.allowsMultiple = webkit_file_chooser_request_get_select_multiple(request);
    // An unanswered request is cancelled when its last reference goes.
    auto answered = std::make_shared<bool>(false);
    std::shared_ptr<WebKitFileChooserRequest> held(
        WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)), [answered](WebKitFileChooserRequest* r) {
            if (!*answered) webkit_file_chooser_request_cancel(r);
            g_object_unref(r);
        });
    // Copies of this reply share the answered flag, so only the first call counts, whichever copy
    // it comes through. No value and an empty list both cancel the request.
    me->ui_.fileChooser(options, [held, answered](std::optional<std::vector<std::string>> paths) mutable {
        if (!held || *answered) return;
        *answered = true;
        if (paths && !paths->empty()) {
            // WebKit expects a null-terminated array: two paths make three entries. The pointers
            // borrow from paths, which outlives the call.
            std::vector<const char*> names;
            for (const auto& p : *paths) names.push_back(p.c_str());
            names.push_back(nullptr);
            webkit_file_chooser_request_select_files(held.get(), names.data());
        } else {
            webkit_file_chooser_request_cancel(held.get());
        }
        held.reset();
    });
    return TRUE;
}

// Without a callback, the script's result and any error it raises are dropped.
void GtkKernelView::evaluateJavaScript(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void GtkKernelView::evaluateJavaScriptThen(const std::string& script, std::function<void()> done) {
    // The C callback can carry only a pointer, so the function moves to the heap and the
    // unique_ptr in the callback takes it back and frees it.
    auto* pending = new std::function<void()>(std::move(done));
    webkit_web_view_evaluate_javascript(
        view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void()>> then(static_cast<std::function<void()>*>(data));
            // A failed evaluation gives null and its error is not collected, so done runs whether
            // or not the script succeeded. The callback uses no member of this object.
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            if (value) g_object_unref(value);
            if (*then) (*then)();
        },
        pending);
}

std::string GtkKernelView::currentURL() const {
    // WebKit returns null while no address has been loaded; callers see an empty string instead.
    const char* uri = webkit_web_view_get_uri(view_.get());
    return uri ? uri : "";
}

void GtkKernelView::loadURL(const std::string& url) { webkit_web_view_load_uri(view_.get(), url.c_str()); }

void GtkKernelView::loadFile(const std::string& path) {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (uri) webkit_web_view_load_uri(view_.get(), uri.get());
}

void GtkKernelView::showSubstituteHTML(const std::string& html, const std::string& url) {
    // Set before the load is requested, because onLoadChanged reads it as soon as events arrive.
    // Passing url twice makes it both the address the page reports and the base for its relative
    // links.
    substitutePending_ = true;
    webkit_web_view_load_alternate_html(view_.get(), html.c_str(), url.c_str(), url.c_str());
}

void GtkKernelView::reload() { webkit_web_view_reload(view_.get()); }

bool GtkKernelView::isLoading() const { return webkit_web_view_is_loading(view_.get()); }

// A load stopped midway ends as cancelled, which onLoadFailed does not report as a failure.
void GtkKernelView::stopLoading() { webkit_web_view_stop_loading(view_.get()); }

// Replaces the previous script rather than adding to it. Injection happens at document start, so
// the page already shown is unaffected until it loads again.
void GtkKernelView::setUserScript(const std::string& source, const std::vector<std::string>& allowList) {
    webkit_user_content_manager_remove_all_scripts(content_.get());
    // An empty allow list would mean every address; the script then still serves no frame.
    std::vector<const char*> patterns;
    patterns.reserve(allowList.size() + 1);
    for (const auto& pattern : allowList) patterns.push_back(pattern.c_str());
    patterns.push_back(nullptr);
    GRefPtr<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, patterns.data(), nullptr));
    // The manager takes its own reference, so the local one can be released on return.
    webkit_user_content_manager_add_script(content_.get(), script.get());
}

// The handlers read the stored events at each signal, so a new set replaces the old one as a whole
// and applies from the next signal on.
void GtkKernelView::setNavigationEvents(platform::NavigationEvents events) { navigation_ = std::move(events); }

void GtkKernelView::setUIEvents(platform::UIEvents events) { ui_ = std::move(events); }

}  // namespace kiv::gtk
