/*
 * Builds the menu bar as plain data, each item pairing its title and key with a callback. The
 * callbacks hold the toolkit by reference and run after this function has returned, so the toolkit
 * must outlive the returned menus.
 */
#include "app/app_menu.h"

#include <string>

#include "app/app_delegate.h"

namespace kiv {

std::vector<platform::Menu> appMenuBar(platform::ShellToolkit& toolkit, std::function<void()> reloadPage) {
    using platform::EditCommand;
    // The inner lambda copies command, because the parameter is gone once edit has returned. Its
    // toolkit reference leads to the caller's object, not to this frame.
    auto edit = [&toolkit](EditCommand command) { return [&toolkit, command] { toolkit.performEdit(command); }; };
    const std::string title = APP_TITLE;
    return {
        {"",
         {
             {"关于 " + title, "", [&toolkit] { toolkit.showAboutPanel({APP_TITLE, LANJUAN_VERSION}); }},
             {},
             {"退出 " + title, "q", [&toolkit] { toolkit.terminate(); }},
         }},
        {"编辑",
         {
             {"撤销", "z", edit(EditCommand::Undo)},
             {"重做", "Z", edit(EditCommand::Redo)},
             {},
             {"剪切", "x", edit(EditCommand::Cut)},
             {"拷贝", "c", edit(EditCommand::Copy)},
             {"粘贴", "v", edit(EditCommand::Paste)},
             {"全选", "a", edit(EditCommand::SelectAll)},
         }},
        {"视图", {{"刷新页面", "r", std::move(reloadPage)}}},
        {"窗口",
         {
             {"最小化", "m", [&toolkit] { toolkit.minimizeKeyWindow(); }},
             {"关闭窗口", "w", [&toolkit] { toolkit.closeKeyWindow(); }},
         }},
    };
}

}  // namespace kiv
