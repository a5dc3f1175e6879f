#pragma once
// The narrow view of a web view that the logic needs. The GTK layer implements it over a
// WebKitWebView; tests implement it with a recorder.
#include <string>

namespace kiv::platform {

class WebView {
public:
    virtual ~WebView() = default;
    // Evaluates script text in the page's main frame; the result and script errors are ignored.
    virtual void evaluateJavaScript(const std::string& script) = 0;
};

}  // namespace kiv::platform
