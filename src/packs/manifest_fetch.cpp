// Asking the pack server for its manifest.
#include <utility>

#include "common/http_get.h"
#include "packs/cloud_manifest.h"
#include "packs/http_address.h"
#include "packs/kiv_assets.h"

namespace kiv::KivAssets {
namespace {

constexpr auto kManifestTimeout = std::chrono::seconds(15);
// 4u << 20 is 4194304 bytes, or 4 MiB.
constexpr size_t kMaxManifestBytes = 4u << 20;

// A code with a line break would start a header of its own.
bool fitsInHeader(const std::string& text) {
    // The bytes must be read as unsigned: where char is signed, the bytes of a non-ASCII character
    // are negative and would count as below 0x20.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// Pairs the error with the last good manifest. With a readable cache the caller gets both a
// snapshot and the error text, and the offline flag is true; without one it gets only the error.
CloudResult withCache(std::string error) {
    auto cached = readManifestCache();
    bool offline = cached.has_value();
    return {std::move(cached), std::move(error), offline};
}

}  // namespace

std::string describe(CURLcode code, long osErrno, const net::NetworkPresence& networkAvailable) {
    switch (http::classifyTransferError(code, osErrno, networkAvailable)) {
        case http::TransferFailure::SecureConnection:
        case http::TransferFailure::BadCertificate:
            return "HTTPS 证书有问题";
        case http::TransferFailure::NoNetwork:
            return "没有网络连接";
        case http::TransferFailure::HostNotFound:
        case http::TransferFailure::CannotConnect:
            return "连不上服务器（域名或端口不对？）";
        case http::TransferFailure::TimedOut:
            return "连接超时";
        case http::TransferFailure::Cancelled:
            return "已取消";
        default:
            return http::describeTransferError(code, osErrno, networkAvailable);
    }
}

CloudResult fetchManifest(const net::NetworkPresence& networkAvailable) {
    const std::string address = manifestURL();
    // These two checks return without the cache because no request was made. manifestURL falls
    // back to the built-in address, so it is empty only when the build sets an empty default and
    // the user has saved nothing.
    if (address.empty()) return {std::nullopt, "还没配置扩展包服务器地址", false};
    if (!isHttpAddress(address)) return {std::nullopt, "服务器地址格式不对（要 http/https 开头）", false};

    http::GetRequest request;
    request.url = address;
    request.idleTimeout = kManifestTimeout;
    request.maxBodyBytes = kMaxManifestBytes;
    const std::string code = accessCode();
    // A code that does not fit is left out, and the request still goes out without the header.
    if (!code.empty() && fitsInHeader(code)) request.headers.push_back("X-Kiv-Code: " + code);
    const std::string version = LANJUAN_VERSION;
    request.headers.push_back("User-Agent: VadIruzoz/" + (version.empty() ? std::string("0") : version));

    http::GetResponse response = http::get(request);
    // Far larger than any manifest: not one of ours.
    if (response.code == CURLE_FILESIZE_EXCEEDED) return withCache("清单格式不对（不是岚卷扩展包清单）");
    if (response.code != CURLE_OK) return withCache(describe(response.code, response.osErrno, networkAvailable));
    // A 200 with an empty body skips this block and is reported by the last return as HTTP 200.
    if (response.status == 200 && !response.body.empty()) {
        if (auto snapshot = parseManifest(response.body, address)) {
            // Stored only after parseManifest accepted the body, so a bad answer cannot displace
            // the last good manifest.
            writeManifestCache(response.body);
            return {std::move(snapshot), std::nullopt, false};
        }
        return withCache("清单格式不对（不是岚卷扩展包清单）");
    }
    if (response.status == 401 || response.status == 403)
        return withCache("口令无效或已失效（HTTP " + std::to_string(response.status) + "）");
    return withCache("服务器返回 HTTP " + std::to_string(response.status));
}

}  // namespace kiv::KivAssets
