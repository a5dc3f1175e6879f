/*
 * Sorts libcurl's many result codes into a few kinds of failure and gives each a Chinese sentence
 * for the user. The sentence is chosen from the kind alone, except that an unsorted code brings
 * curl's own text along. Both steps take the same arguments, since the code by itself cannot
 * always tell a missing network from a bad host.
 */
#include "common/curl_error_text.h"

#include <cerrno>

namespace kiv::http {

// Depends on the result code first; osErrno counts only for a failed connection, and
// networkAvailable is called only for a failed name lookup, so other failures never pay for that
// query.
TransferFailure classifyTransferError(CURLcode code, long osErrno, const net::NetworkPresence& networkAvailable) {
    switch (code) {
        // Also what curl reports when a transfer stays below the low-speed limit that setTimeouts
        // sets, so idle and total time-outs look the same here.
        case CURLE_OPERATION_TIMEDOUT:
            return TransferFailure::TimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
            // Offline, every name fails to resolve: that is no network, not a wrong name.
            return networkAvailable() ? TransferFailure::HostNotFound : TransferFailure::NoNetwork;
        case CURLE_COULDNT_CONNECT:
            // A refused connection (ECONNREFUSED) or an osErrno of 0 falls through to
            // CannotConnect; only these two errors say that the network itself is missing.
            if (osErrno == ENETUNREACH || osErrno == ENETDOWN) return TransferFailure::NoNetwork;
            return TransferFailure::CannotConnect;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
            return TransferFailure::SecureConnection;
        // Kept apart from the handshake failures above: here the server did answer, but its
        // certificate was not accepted.
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return TransferFailure::BadCertificate;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return TransferFailure::ConnectionLost;
        case CURLE_TOO_MANY_REDIRECTS:
            return TransferFailure::TooManyRedirects;
        case CURLE_BAD_CONTENT_ENCODING:
            return TransferFailure::BadContentEncoding;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return TransferFailure::BadServerResponse;
        // CurlMultiLoop also gives this code to transfers it cuts short when it is destroyed, so
        // they read as cancelled.
        case CURLE_ABORTED_BY_CALLBACK:
            return TransferFailure::Cancelled;
        // http::get sets this code itself when the body passes its limit.
        case CURLE_FILESIZE_EXCEEDED:
            return TransferFailure::ResponseTooLarge;
        case CURLE_OUT_OF_MEMORY:
            return TransferFailure::OutOfMemory;
        default:
            return TransferFailure::Other;
    }
}

std::string describeTransferError(CURLcode code, long osErrno, const net::NetworkPresence& networkAvailable) {
    // Without a default case, a compiler that checks enum switches can point out a kind that has
    // no sentence yet.
    switch (classifyTransferError(code, osErrno, networkAvailable)) {
        case TransferFailure::TimedOut:
            return "请求超时。";
        case TransferFailure::HostNotFound:
            return "未能找到使用指定主机名的服务器。";
        case TransferFailure::CannotConnect:
            return "未能连接到服务器。";
        case TransferFailure::NoNetwork:
            return "似乎已断开与互联网的连接。";
        case TransferFailure::SecureConnection:
            return "发生了SSL错误，无法建立与该服务器的安全连接。";
        case TransferFailure::BadCertificate:
            return "此服务器的证书无效。";
        case TransferFailure::ConnectionLost:
            return "网络连接已中断。";
        case TransferFailure::TooManyRedirects:
            return "重定向次数过多。";
        case TransferFailure::BadContentEncoding:
            return "无法解码内容数据。";
        case TransferFailure::BadServerResponse:
            return "无法解析服务器的响应。";
        case TransferFailure::Cancelled:
            return "已取消";
        case TransferFailure::ResponseTooLarge:
            return "服务器的响应过大。";
        case TransferFailure::OutOfMemory:
            return "内存不足。";
        case TransferFailure::Other:
            break;
    }
    return std::string("发生了未知错误（") + curl_easy_strerror(code) + "）。";
}

}  // namespace kiv::http
