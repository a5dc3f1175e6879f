#pragma once
#include <webkit2/webkit2.h>

#include <memory>

#include "common/glib_ptr.h"
#include "platform/kernel_view.h"
#include "platform/script_message_sink.h"

namespace kiv {
}

namespace kiv::gtk {

// A WebKitWebView hosting the kernel, with the bridge registered as the "kiv" handler. Its page
// script comes separately (setUserScript), since gathering it reads the file system. Without
// navigation or UI events set, WebKit's own defaults apply.
class GtkKernelView final : public platform::KernelView {
public:
    explicit GtkKernelView(const std::shared_ptr<platform::ScriptMessageSink>& bridge);
    ~GtkKernelView() override;
    GtkKernelView(const GtkKernelView&) = delete;
    GtkKernelView& operator=(const GtkKernelView&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }

    void evaluateJavaScript(const std::string& script) override;
    void evaluateJavaScriptThen(const std::string& script, std::function<void()> done) override;
    std::string currentURL() const override;
    void loadURL(const std::string& url) override;
    void loadFile(const std::string& path) override;
    void showSubstituteHTML(const std::string& html, const std::string& url) override;
    void reload() override;
    bool isLoading() const override;
    void stopLoading() override;
    void setUserScript(const std::string& source, const std::vector<std::string>& allowList) override;
    void setNavigationEvents(platform::NavigationEvents events) override;
    void setUIEvents(platform::UIEvents events) override;

private:
    static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static gboolean onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self);

    GObjectPtr<WebKitUserContentManager> content_;
    GObjectPtr<WebKitWebView> view_;
    std::weak_ptr<platform::ScriptMessageSink> bridge_;
    platform::NavigationEvents navigation_;
    platform::UIEvents ui_;
    bool failed_ = false;
    // A substitute page was asked for and its load has not started yet, or is the current one.
    bool substitutePending_ = false;
    bool substituteLoading_ = false;
};

}  // namespace kiv::gtk
