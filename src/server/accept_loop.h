#pragma once
// The listener's own thread: accepts connections and reads their requests without blocking, so
// that idle or slow clients cost a descriptor and a buffer but no worker. A complete request
// goes to the connection workers.
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>

#include "common/unique_fd.h"
#include "server/connection_workers.h"
#include "server/serve_job.h"

namespace kiv::http {

class AcceptLoop {
public:
    AcceptLoop(UniqueFd listener, std::shared_ptr<const ServeConfig> config, ConnectionWorkers& workers,
               std::shared_ptr<ConnectionLimit> limit);
    // Ends the loop and closes the listener. Requests still arriving are handed to the workers,
    // which finish reading them, so connections already accepted are served to the end.
    ~AcceptLoop();
    AcceptLoop(const AcceptLoop&) = delete;
    AcceptLoop& operator=(const AcceptLoop&) = delete;

private:
    using Clock = std::chrono::steady_clock;
    struct Reading {
        Connection connection;
        RequestAssembler assembler;
        Clock::time_point deadline;
    };

    void run();
    void acceptWaiting();
    // At the connection limit, a new client displaces the one that has been silent longest,
    // so that a crowd of idle connections cannot lock the kernel out.
    bool evictQuietest();
    void startReading(Connection connection);
    RequestAssembler::State receiveAvailable(Reading& reading);
    void continueReading(int fd);
    void finish(Reading& reading);
    void expireQuiet(Clock::time_point now);
    int millisUntilNextDeadline(Clock::time_point now) const;
    void watchListener(bool on);
    void handOverUnfinished();

    UniqueFd listener_;
    UniqueFd epoll_;
    UniqueFd wake_;
    std::shared_ptr<const ServeConfig> config_;
    ConnectionWorkers& workers_;
    std::shared_ptr<ConnectionLimit> limit_;
    std::unordered_map<int, Reading> reading_;
    // Set while accepting pauses because the process ran out of descriptors or memory.
    std::optional<Clock::time_point> acceptResumesAt_;
    std::thread thread_;
};

}  // namespace kiv::http
