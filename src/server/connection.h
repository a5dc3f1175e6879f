#pragma once
// An accepted connection and the cap on how many may be open at once, so that idle or slow
// clients cannot use up the process's descriptors and memory.
#include <atomic>
#include <memory>

#include "common/unique_fd.h"

namespace kiv::http {

class ConnectionLimit {
public:
    explicit ConnectionLimit(int max) : max_(max) {}
    bool tryAcquire();
    void release() { open_.fetch_sub(1, std::memory_order_acq_rel); }
    int open() const { return open_.load(std::memory_order_acquire); }

private:
    const int max_;
    std::atomic<int> open_{0};
};

// Holds one slot of the limit until the socket is closed, whoever closes it (the proxy may
// keep a connection beyond the worker that read it).
class Connection {
public:
    Connection() = default;
    Connection(UniqueFd socket, std::shared_ptr<ConnectionLimit> limit)
        : socket_(std::move(socket)), limit_(std::move(limit)) {}
    ~Connection() { close(); }
    Connection(Connection&& other) noexcept = default;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return socket_.get(); }
    void close();

private:
    UniqueFd socket_;
    std::shared_ptr<ConnectionLimit> limit_;
};

}  // namespace kiv::http
