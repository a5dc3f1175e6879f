#include "server/proxy_route.h"

#include "server/proxy_answer.h"
#include "server/proxy_request.h"
#include "server/proxy_session.h"

namespace kiv::http {

void serveProxy(Connection connection, const std::string& request, std::string body) {
    auto outgoing = buildProxyRequest(request, std::move(body));
    if (!outgoing) {
        writeBadProxyUrl(connection.fd());
        return;  // the connection closes with it
    }
    ProxySession::shared().send(std::move(connection), std::move(*outgoing));
}

}  // namespace kiv::http
