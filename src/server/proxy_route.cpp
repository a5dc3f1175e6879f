/*
 * Turns a received request into an outgoing one and passes it to the session, or answers an
 * unusable target at once.
 */
#include "server/proxy_route.h"

#include "server/proxy_answer.h"
#include "server/proxy_request.h"
#include "server/proxy_session.h"

namespace kiv::http {

void serveProxy(ProxySession& proxy, Connection connection, ReceivedRequest request) {
    auto outgoing = buildProxyRequest(request.head, std::move(request.body));
    if (!outgoing) {
        writeBadProxyUrl(connection.fd());
        return;  // the connection closes with it
    }
    // The reservation must live as long as the body it accounts for.
    outgoing->bodyMemory = std::move(request.bodyMemory);
    proxy.send(std::move(connection), std::move(*outgoing));
}

}  // namespace kiv::http
