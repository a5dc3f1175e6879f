#pragma once
// The dialogs that answer a page's alert, confirm and prompt.
#include "platform/script_dialog.h"

namespace kiv {

platform::MessageDialogSpec scriptDialogSpec(const platform::ScriptDialogRequest& request);

// confirm is true and prompt gets the field's text only when the first button was chosen.
platform::ScriptDialogAnswer scriptDialogAnswer(platform::ScriptDialogKind kind,
                                                const platform::MessageDialogResult& result);

}  // namespace kiv
