#pragma once
// The fetch proxy's entry: requests whose path begins with "/__kiv_proxy".
#include <string>

#include "server/connection.h"
#include "server/request_assembler.h"

namespace kiv::http {

class ProxySession;

// Takes the connection over: the answer may be written later from another thread with
// http::sendRaw, and the connection closes when the Connection is destroyed.
void serveProxy(ProxySession& proxy, Connection connection, ReceivedRequest request);

}  // namespace kiv::http
