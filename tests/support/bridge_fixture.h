#pragma once
// Bridges wired to recording web views, and a reader for the replies they deliver.
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/kiv_bridge.h"
#include "platform/web_view.h"
#include "support/shell_wiring.h"
#include "support/test_support.h"

namespace kiv::test {

struct EvaluatedScript {
    std::string text;
    std::thread::id thread;
};

// Keeps what it evaluates in a log that may outlive the view itself.
class RecordingWebView : public platform::WebView {
public:
    explicit RecordingWebView(std::shared_ptr<std::vector<EvaluatedScript>> log) : log_(std::move(log)) {}
    void evaluateJavaScript(const std::string& script) override {
        log_->push_back({script, std::this_thread::get_id()});
    }

private:
    std::shared_ptr<std::vector<EvaluatedScript>> log_;
};

struct Page {
    std::shared_ptr<std::vector<EvaluatedScript>> scripts = std::make_shared<std::vector<EvaluatedScript>>();
    std::shared_ptr<RecordingWebView> view = std::make_shared<RecordingWebView>(scripts);
    std::shared_ptr<KivBridge> bridge;

    // `wiring` outlives the page.
    explicit Page(const std::string& sourceTag = "main", const BridgeWiring& wiring = shellWiring())
        : bridge(KivBridge::create(wiring)) {
        bridge->setWebView(view);
        bridge->setSourceTag(sourceTag);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : *scripts) out.push_back(s.text);
        return out;
    }
    // Sends a message and runs the main context until the page has seen `count` scripts in all.
    bool sendAndWait(const std::string& message, size_t count) {
        bridge->didReceive(message);
        return pumpUntil([&] { return scripts->size() >= count; });
    }
};

struct Reply {
    std::string id;
    bool ok = false;
    nlohmann::json value;
};

// Reads "window.__kivFinish && window.__kivFinish(<id>, <ok>, <value>);" back.
inline std::optional<Reply> parseReply(const std::string& script) {
    const std::string head = "window.__kivFinish && window.__kivFinish(";
    if (!script.starts_with(head) || !script.ends_with(");")) return std::nullopt;
    auto args = nlohmann::json::parse("[" + script.substr(head.size(), script.size() - head.size() - 2) + "]",
                                      nullptr, false);
    if (!args.is_array() || args.size() != 3 || !args[0].is_string() || !args[1].is_boolean()) return std::nullopt;
    return Reply{args[0].get<std::string>(), args[1].get<bool>(), args[2]};
}

}  // namespace kiv::test
