// The dialogs for alert, confirm and prompt, and what the page gets back.
#include <gtest/gtest.h>

#include "app/script_dialogs.h"

namespace kiv {
namespace {

using platform::ScriptDialogKind;

TEST(ScriptDialogs, TitlesTextsAndButtons) {
    auto alert = scriptDialogSpec({ScriptDialogKind::Alert, "已保存", ""});
    EXPECT_EQ(alert.title, "岚卷");
    EXPECT_EQ(alert.text, "已保存");
    // Compared as a whole list, because a button's position in it is the number that comes back as
    // the answer.
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"好"});
    EXPECT_FALSE(alert.textField);

    auto confirm = scriptDialogSpec({ScriptDialogKind::Confirm, "删除？", ""});
    // Order matters: the Answers test treats button 0 as 确定 and button 1 as 取消, so swapping them
    // here would turn a cancel into a confirmation.
    EXPECT_EQ(confirm.buttons, (std::vector<std::string>{"确定", "取消"}));
    EXPECT_FALSE(confirm.textField);

    auto prompt = scriptDialogSpec({ScriptDialogKind::Prompt, "书名", ""});
    EXPECT_EQ(prompt.buttons, (std::vector<std::string>{"确定", "取消"}));
    // An assertion that ends the test, since the lines below dereference the optional and may not
    // do so when it is empty.
    ASSERT_TRUE(prompt.textField);
    EXPECT_EQ(prompt.textField->initialText, "");
    EXPECT_EQ(prompt.textField->width, 280);
    EXPECT_EQ(prompt.textField->height, 24);
}

TEST(ScriptDialogs, Answers) {
    struct Case {
        ScriptDialogKind kind;
        // Index of the pressed button in the spec's list, or -1 when the dialog went away without
        // a press.
        int button;
        const char* field;
        // True just for Confirm with button 0. A prompt reports through text alone, so it stays
        // false even when 确定 was pressed.
        bool confirmed;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {ScriptDialogKind::Confirm, 0, "", true, std::nullopt},
        {ScriptDialogKind::Confirm, 1, "", false, std::nullopt},
        {ScriptDialogKind::Confirm, -1, "", false, std::nullopt},  // dismissed
        {ScriptDialogKind::Prompt, 0, "typed", false, "typed"},
        {ScriptDialogKind::Prompt, 0, "", false, ""},  // confirmed empty field: an empty string
        {ScriptDialogKind::Prompt, 1, "默认", false, std::nullopt},  // cancel: null, not the default
        {ScriptDialogKind::Prompt, -1, "默认", false, std::nullopt},
        {ScriptDialogKind::Alert, -1, "", false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto answer = scriptDialogAnswer(c.kind, {c.button, c.field});
        EXPECT_EQ(answer.confirmed, c.confirmed);
        EXPECT_EQ(answer.text, c.text);
    }
}

}  // namespace
}  // namespace kiv
