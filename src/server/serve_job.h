#pragma once
// What a connection worker needs to answer one request.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "server/connection.h"
#include "server/memory_budget.h"
#include "server/request_assembler.h"

namespace kiv::http {

class ProxySession;

// A snapshot taken by start(): workers read it while a later start() may already write the
// server's own fields.
struct ServeConfig {
    std::string webRoot;
    std::string importRoot;
    uint16_t port = 0;
    std::chrono::milliseconds receiveTimeout{};
    std::chrono::milliseconds sendTimeout{};
    // Shared by every request body in flight, across restarts of the listener.
    std::shared_ptr<MemoryBudget> bodies;
    // Forwards the proxy's requests; outlives the workers.
    ProxySession* proxy = nullptr;
};

struct ServeJob {
    Connection connection;
    // Complete, or still reading when the listener stopped before the request arrived in full.
    RequestAssembler assembler;
    std::shared_ptr<const ServeConfig> config;
};

}  // namespace kiv::http
