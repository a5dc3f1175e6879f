#include "server/proxy_route.h"

#include "server/response_writer.h"

namespace kiv::http {

// The proxy is not built yet: until it is, its path answers like a missing file.
void serveProxy(Connection connection, const std::string& /*request*/, std::string /*body*/) {
    sendStaticText(connection.fd(), "404 Not Found", "not found");
}

}  // namespace kiv::http
