/*
 * Turns the outcome of a proxied transfer into one HTTP response on the client's socket. A failed
 * transfer becomes a plain-text 502 with the reason; otherwise the status, type and body are
 * passed on.
 */
#include "server/proxy_answer.h"

#include <map>

#include "server/proxy_url.h"
#include "server/response_writer.h"

namespace kiv::http {
namespace {

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kOctetStream = "application/octet-stream";

}  // namespace

std::string_view proxyStatusText(long code) {
    switch (code) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 504: return "Gateway Timeout";
        // Codes without an entry still need a reason phrase: 204 gets "OK", 304 gets "Error".
        default: return code >= 201 && code <= 299 ? "OK" : "Error";
    }
}

void writeProxyAnswer(int socket, const ProxyOutcome& outcome) {
    // A failed transfer never passes a partial body off as the site's answer.
    if (outcome.transferFailed) {
        sendRaw(socket, "502 Bad Gateway", std::string(kPlainText), "连不上书源：" + outcome.failure);
        return;
    }
    // A transfer can succeed without a status above zero. It is then answered as 502 with the
    // generic binary type and no final address, though its body is still sent.
    const long status = outcome.status > 0 ? outcome.status : 502;
    const std::string type =
        outcome.status > 0 && !outcome.contentType.empty() ? outcome.contentType : std::string(kOctetStream);
    std::map<std::string, std::string> extra;
    // Percent-encoded because the address goes into a header value.
    if (outcome.status > 0 && !outcome.finalUrl.empty()) extra["X-Kiv-Final-Url"] = percentEncode(outcome.finalUrl, urlQuerySet());
    sendRaw(socket, std::to_string(status) + " " + std::string(proxyStatusText(status)), type,
                           outcome.body, extra);
}

void writeBadProxyUrl(int socket) {
    sendRaw(socket, "400 Bad Request", std::string(kPlainText), "bad proxy url");
}

}  // namespace kiv::http
