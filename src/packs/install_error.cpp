/*
 * Turns the kind of an install failure, plus its detail where it has one, into page text.
 */
#include "packs/install_error.h"

namespace kiv {

std::string InstallError::description() const {
    switch (kind_) {
        case Kind::Checksum:
            return "文件校验不通过（SHA256 不匹配）：" + payload_;
        case Kind::Move:
            return "写入失败：" + payload_;
        case Kind::BadZip:
            return "压缩包解不开，可能没下载完整或不是 zip";
        case Kind::NoPayload:
            return "压缩包里没找到这个扩展包的目录（结构不对）";
    }
    // Reached only by a value outside Kind.
    return "";
}

}  // namespace kiv
