#pragma once
// The narrow view of a web view that the logic needs. The GTK layer implements it over a
// WebKitWebView; tests implement it with a recorder.
#include <functional>
#include <string>

namespace kiv::platform {

class WebView {
public:
    virtual ~WebView() = default;
    // Evaluates script text in the page's main frame; the result and script errors are ignored.
    virtual void evaluateJavaScript(const std::string& script) = 0;
    // The same; `done` runs on the main thread once the page has run the script (or could not).
    // NOLINTNEXTLINE(performance-unnecessary-value-param): overrides keep the callback
    virtual void evaluateJavaScriptThen(const std::string& script, std::function<void()> done) {
        evaluateJavaScript(script);
        if (done) done();
    }
};

}  // namespace kiv::platform
