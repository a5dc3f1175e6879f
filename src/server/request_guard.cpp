#include "server/request_guard.h"

#include <string>

#include "server/request_text.h"

namespace kiv::http {

bool isOwnOriginRequest(std::string_view request, uint16_t port) {
    const std::string portText = std::to_string(port);
    const std::string loopbackHost = "127.0.0.1:" + portText;
    const std::string localhostHost = "localhost:" + portText;
    int hostLines = 0;
    bool hostMatches = false;
    bool refused = false;
    forEachHeaderLine(request, [&](std::string_view line) {
        if (startsWithLowercase(line, "host:")) {
            std::string_view host = headerValue(line);
            ++hostLines;
            hostMatches = host == loopbackHost || host == localhostHost;
        } else if (startsWithLowercase(line, "origin:")) {
            std::string_view origin = headerValue(line);
            // "null" (sandboxed frames, file pages) is another origin too.
            refused = !(origin.starts_with("http://") && (origin.substr(7) == loopbackHost || origin.substr(7) == localhostHost));
        } else if (startsWithLowercase(line, "sec-fetch-site:")) {
            std::string_view site = headerValue(line);
            refused = site == "cross-site" || site == "same-site";
        }
        return !refused;
    });
    // Two Host lines are ambiguous: a proxy in front might have read the other one.
    return !refused && hostLines == 1 && hostMatches;
}

}  // namespace kiv::http
