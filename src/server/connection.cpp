/*
 * Keeps the count of open connections under its cap without a lock, and gives a connection's slot
 * back when its socket closes.
 */
#include "server/connection.h"

namespace kiv::http {

bool ConnectionLimit::tryAcquire() {
    int open = open_.load(std::memory_order_relaxed);
    while (open < max_) {
        // A failed exchange reloads open, so the cap is checked again before each retry.
        if (open_.compare_exchange_weak(open, open + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        socket_ = std::move(other.socket_);
        limit_ = std::move(other.limit_);
    }
    return *this;
}

void Connection::close() {
    socket_.reset();
    // A moved-from or already closed connection has no limit_, so a slot is released only once.
    if (limit_) {
        limit_->release();
        limit_.reset();
    }
}

}  // namespace kiv::http
