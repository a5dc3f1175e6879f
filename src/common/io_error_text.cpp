/*
 * Maps an errno value to a short Chinese reason, written as part of a sentence; errors with no
 * entry give nullopt, so the caller needs wording of its own for them.
 */
#include "common/io_error_text.h"

#include <cerrno>

namespace kiv {

std::optional<std::string> ioErrorReason(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "你没有权限";
        case ENOSPC:
        case EDQUOT:
            return "磁盘空间不足";
        case EROFS:
            return "所在的卷是只读的";
        case ENOENT:
        case ENOTDIR:
            return "它所在的文件夹不存在";
        case EISDIR:
            return "已有同名的文件夹";
        default:
            return std::nullopt;
    }
}

}  // namespace kiv
