#pragma once
// Why a file operation failed, in the words the desktop uses for it ("磁盘空间不足"), for the
// errors a user can act on; other errors have no such reason.
#include <optional>
#include <string>

namespace kiv {

std::optional<std::string> ioErrorReason(int error);

}  // namespace kiv
