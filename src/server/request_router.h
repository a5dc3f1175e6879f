#pragma once
#include "server/serve_job.h"

namespace kiv::http {

// Runs on a connection worker: finishes reading when needed, answers a request refused on its
// head, or hands the request to the proxy or to the static files.
void serveConnection(ServeJob& job);

}  // namespace kiv::http
