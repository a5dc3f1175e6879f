#pragma once
#include <webkit2/webkit2.h>

#include "platform/browser_view.h"

namespace kiv::gtk {

// A WebKitWebView without a script bridge, in the shared web context, laid over a kernel view
// by the kernel window's overlay at frame(). Responses it cannot show and attachments become
// downloads, which the handlers of setDownloadStarted place and hear about; a load asked for
// meanwhile does not lose them. Its sites get no script dialogs, file choosers or print dialogs.
class GtkBrowserView final : public platform::BrowserView {
public:
    explicit GtkBrowserView(const std::string& userAgent);
    ~GtkBrowserView() override;
    GtkBrowserView(const GtkBrowserView&) = delete;
    GtkBrowserView& operator=(const GtkBrowserView&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_); }

    void evaluateJavaScript(const std::string& script) override;
    std::optional<std::string> url() const override;
    std::optional<std::string> title() const override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void loadURL(const std::string& url) override;
    void loadBlank() override;
    void goBack() override;
    void goForward() override;
    void reload() override;
    void stopLoading() override;
    platform::Frame frame() const override { return frame_; }
    void setFrame(const platform::Frame& frame) override;
    bool isHidden() const override;
    void setHidden(bool hidden) override;
    void setNavigationEvents(platform::NavigationEvents events) override { navigation_ = std::move(events); }
    void setDownloadStarted(std::function<platform::DownloadHandlers()> started) override {
        downloadStarted_ = std::move(started);
    }

private:
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error, gpointer self);
    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self);

    WebKitWebView* view_ = nullptr;  // one reference held by this object
    platform::NavigationEvents navigation_;
    std::function<platform::DownloadHandlers()> downloadStarted_;
    platform::Frame frame_;
    bool failed_ = false;
    // A load was asked for through this object and has not started yet.
    bool loadAsked_ = false;
};

}  // namespace kiv::gtk
