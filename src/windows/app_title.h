#pragma once

namespace kiv {

// The product's display name: the title of the main and the mini window and of every script
// dialog, and the application menu's "关于"/"退出" items.
inline constexpr const char* APP_TITLE = "岚卷";

}  // namespace kiv
