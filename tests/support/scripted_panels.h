#pragma once
// A panel provider that answers each panel with the next scripted answer, later on the main
// context as a real panel would; an unscripted panel is cancelled.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/main_queue.h"
#include "platform/panels.h"

namespace kiv::test {

struct PanelCall {
    bool save = false;
    std::shared_ptr<platform::WebView> parent;
    platform::OpenPanelOptions open;
    platform::SavePanelOptions saveOptions;
};

class ScriptedPanels : public platform::Panels {
public:
    void runOpenPanel(const std::shared_ptr<platform::WebView>& parent, const platform::OpenPanelOptions& options,
                      platform::OpenPanelDone done) override {
        calls.push_back({false, parent, options, {}});
        std::vector<std::string> answer;
        if (!openAnswers.empty()) {
            answer = openAnswers.front();
            openAnswers.pop_front();
        }
        runOnMain([this, done = std::move(done), answer] {
            done(answer);
            if (afterOpenAnswer) afterOpenAnswer();
        });
    }
    void runSavePanel(const std::shared_ptr<platform::WebView>& parent, const platform::SavePanelOptions& options,
                      platform::SavePanelDone done) override {
        calls.push_back({true, parent, {}, options});
        std::optional<std::string> answer;
        if (!saveAnswers.empty()) {
            answer = saveAnswers.front();
            saveAnswers.pop_front();
        }
        runOnMain([done = std::move(done), answer] { done(answer); });
    }
    void showNotice(const std::shared_ptr<platform::WebView>& parent, const std::string& text) override {
        notices.emplace_back(parent, text);
    }

    std::vector<PanelCall> calls;
    std::deque<std::vector<std::string>> openAnswers;
    std::deque<std::optional<std::string>> saveAnswers;
    std::vector<std::pair<std::shared_ptr<platform::WebView>, std::string>> notices;
    // Runs right after an open panel's answer was handed over, in the same turn of the loop.
    std::function<void()> afterOpenAnswer;
};

}  // namespace kiv::test
