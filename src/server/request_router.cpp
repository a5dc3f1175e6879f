#include "server/request_router.h"

#include <sys/socket.h>

#include <cerrno>

#include "server/proxy_route.h"
#include "server/request_text.h"
#include "server/response_writer.h"
#include "server/static_files.h"

namespace kiv::http {
namespace {

constexpr std::string_view kProxyPrefix = "/__kiv_proxy";

// Blocking reads under the socket's receive time-out, for requests the listener handed over
// unfinished when it stopped.
RequestAssembler::State finishReading(ServeJob& job) {
    char buffer[8192];
    while (job.assembler.state() == RequestAssembler::State::NeedMore) {
        ssize_t received = ::recv(job.connection.fd(), buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) continue;
        if (received < 1) return job.assembler.endOfInput();
        job.assembler.append({buffer, static_cast<size_t>(received)});
    }
    return job.assembler.state();
}

// The body, if any is coming, is never read: the connection closes after the answer.
void refuse(int socket, Refusal refusal) {
    if (refusal == Refusal::Forbidden) return sendStaticText(socket, "403 Forbidden", "forbidden");
    sendStaticText(socket, "503 Service Unavailable", "too many request bodies in flight");
}

}  // namespace

void serveConnection(ServeJob& job) {
    switch (finishReading(job)) {
        case RequestAssembler::State::Complete:
            break;
        case RequestAssembler::State::Refused:
            return refuse(job.connection.fd(), job.assembler.refusal());
        default:
            return;  // closed without an answer
    }
    ReceivedRequest request = job.assembler.take();
    if (requestTarget(request.head).starts_with(kProxyPrefix)) {
        serveProxy(*job.config->proxy, std::move(job.connection), std::move(request));
        return;
    }
    respond(job.connection.fd(), request.head, *job.config);
}

}  // namespace kiv::http
