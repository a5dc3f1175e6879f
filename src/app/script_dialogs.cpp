/*
 * Translates between a page's script dialogs and native message dialogs: one function describes
 * the dialog to show, the other turns its result into the page's answer. Button order ties them
 * together, since the accepting button must stay at index 0.
 */
#include "app/script_dialogs.h"

#include "app/app_delegate.h"

namespace kiv {

using platform::ScriptDialogKind;

platform::MessageDialogSpec scriptDialogSpec(const platform::ScriptDialogRequest& request) {
    platform::MessageDialogSpec spec;
    spec.title = APP_TITLE;
    spec.text = request.message;
    switch (request.kind) {
        case ScriptDialogKind::Alert:
            spec.buttons = {"好"};
            break;
        case ScriptDialogKind::Confirm:
            spec.buttons = {"确定", "取消"};
            break;
        case ScriptDialogKind::Prompt:
            spec.buttons = {"确定", "取消"};
            spec.textField = platform::TextFieldSpec{.initialText = request.defaultText};
            break;
    }
    return spec;
}

platform::ScriptDialogAnswer scriptDialogAnswer(ScriptDialogKind kind, const platform::MessageDialogResult& result) {
    const bool first = result.button == 0;
    platform::ScriptDialogAnswer answer;
    // Choosing 取消 gives button 1, so confirmed becomes false and a prompt's text is left unset.
    if (kind == ScriptDialogKind::Confirm) answer.confirmed = first;
    if (kind == ScriptDialogKind::Prompt && first) answer.text = result.fieldText;
    return answer;
}

}  // namespace kiv
