#pragma once
// A page's alert, confirm and prompt, and the modal message dialog the shell answers them with.
#include <optional>
#include <string>
#include <vector>

namespace kiv::platform {

enum class ScriptDialogKind { Alert, Confirm, Prompt };

struct ScriptDialogRequest {
    ScriptDialogKind kind = ScriptDialogKind::Alert;
    std::string message;
    std::string defaultText;  // prompt only
};

// What the page gets: confirm reads `confirmed`; prompt reads `text` (none gives the page
// null); alert reads neither.
struct ScriptDialogAnswer {
    bool confirmed = false;
    std::optional<std::string> text;
};

struct TextFieldSpec {
    std::string initialText;
    int width = 280;
    int height = 24;
};

struct MessageDialogSpec {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;  // the first is the default button
    std::optional<TextFieldSpec> textField;
};

struct MessageDialogResult {
    int button = -1;  // index into buttons; -1 when dismissed without one
    std::string fieldText;
};

}  // namespace kiv::platform
