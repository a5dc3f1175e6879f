#pragma once
// A web view that keeps the scripts the bridge evaluates, with a decoder for replies.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/kiv_bridge.h"
#include "platform/web_view.h"
#include "support/test_support.h"

namespace kiv::test {

class RecordingWebView : public platform::WebView {
public:
    void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
    std::vector<std::string> scripts;
};

struct Reply {
    std::string id;
    bool ok = false;
    nlohmann::json value;
};

// Parses "window.__kivFinish && window.__kivFinish(<id>, <ok>, <value>);".
inline std::optional<Reply> parseReply(const std::string& script) {
    const std::string head = "window.__kivFinish && window.__kivFinish(";
    if (!script.starts_with(head) || !script.ends_with(");")) return std::nullopt;
    auto args = nlohmann::json::parse("[" + script.substr(head.size(), script.size() - head.size() - 2) + "]", nullptr,
                                      false);
    if (!args.is_array() || args.size() != 3 || !args[0].is_string() || !args[1].is_boolean()) return std::nullopt;
    return Reply{args[0].get<std::string>(), args[1].get<bool>(), args[2]};
}

// A bridge wired to a recording view.
struct BridgeUnderTest {
    std::shared_ptr<KivBridge> bridge = KivBridge::create();
    std::shared_ptr<RecordingWebView> view = std::make_shared<RecordingWebView>();
    BridgeUnderTest() { bridge->setWebView(view); }

    // Sends a message and waits until the view has seen `scripts` scripts in all.
    bool sendAndWait(const std::string& message, size_t scripts) {
        bridge->didReceive(message);
        return pumpUntil([&] { return view->scripts.size() >= scripts; });
    }
};

}  // namespace kiv::test
