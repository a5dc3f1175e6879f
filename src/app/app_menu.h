#pragma once
// The menu bar: the application menu, 编辑, 视图 and 窗口, with their Ctrl key equivalents.
#include <functional>
#include <vector>

#include "platform/shell_toolkit.h"

namespace kiv {

// Every item acts through the toolkit except "刷新页面", which runs reloadPage.
std::vector<platform::Menu> appMenuBar(platform::ShellToolkit& toolkit, std::function<void()> reloadPage);

}  // namespace kiv
