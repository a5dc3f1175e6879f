#include "common/curl_error_text.h"

#include <cerrno>

namespace kiv::http {

std::string describeTransferError(CURLcode code, long osErrno) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return "请求超时。";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "未能找到使用指定主机名的服务器。";
        case CURLE_COULDNT_CONNECT:
            if (osErrno == ENETUNREACH || osErrno == ENETDOWN) return "似乎已断开与互联网的连接。";
            return "未能连接到服务器。";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
            return "发生了SSL错误，无法建立与该服务器的安全连接。";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return "此服务器的证书无效。";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return "网络连接已中断。";
        case CURLE_TOO_MANY_REDIRECTS:
            return "重定向次数过多。";
        case CURLE_BAD_CONTENT_ENCODING:
            return "无法解码内容数据。";
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "无法解析服务器的响应。";
        case CURLE_ABORTED_BY_CALLBACK:
            return "已取消";
        case CURLE_FILESIZE_EXCEEDED:
            return "服务器的响应过大。";
        case CURLE_OUT_OF_MEMORY:
            return "内存不足。";
        default:
            return std::string("发生了未知错误（") + curl_easy_strerror(code) + "）。";
    }
}

}  // namespace kiv::http
