#pragma once
// The secret of this run that every message of the page script carries. Frames that the page
// script does not serve (another local server's page shown in a frame of the kernel, say) can
// reach the "kiv" handler too, but cannot know it, so their messages are dropped.
#include <string>
#include <string_view>

namespace kiv {

// 32 bytes from the system's CSPRNG as 64 lower-case hex digits, made on first use and kept
// for the whole process. Aborts when the CSPRNG fails: the bridge cannot be kept closed then.
const std::string& bridgeRunSecret();

// Compared in constant time, so that timing tells a page nothing about the secret.
bool isBridgeRunSecret(std::string_view candidate);

}  // namespace kiv
