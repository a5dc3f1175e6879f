#pragma once
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/kernel_view.h"

namespace kiv {
class KivBridge;
}

namespace kiv::gtk {

// A WebKitWebView hosting the kernel, with the bridge registered as the "kiv" handler and its
// page script injected at document start in all frames.
class GtkKernelView final : public platform::KernelView {
public:
    explicit GtkKernelView(const std::shared_ptr<KivBridge>& bridge);
    ~GtkKernelView() override;
    GtkKernelView(const GtkKernelView&) = delete;
    GtkKernelView& operator=(const GtkKernelView&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_); }

    void evaluateJavaScript(const std::string& script) override;
    std::string currentURL() const override;
    void loadURL(const std::string& url) override;
    void loadFile(const std::string& path) override;
    void loadHTML(const std::string& html) override;
    void reload() override;
    void setLoadEvents(platform::LoadEvents events) override;

private:
    static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);

    WebKitWebView* view_ = nullptr;           // one reference held by this object
    WebKitUserContentManager* content_ = nullptr;
    std::weak_ptr<KivBridge> bridge_;
    platform::LoadEvents events_;
    bool committed_ = false;
    bool failed_ = false;
};

}  // namespace kiv::gtk
