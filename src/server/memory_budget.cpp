/*
 * Tracks bytes in use with one atomic counter; reservations add to it through take() and return
 * their share on release or destruction.
 */
#include "server/memory_budget.h"

#include <utility>

namespace kiv::http {

MemoryBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryBudget::Reservation& MemoryBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::move(other.budget_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool MemoryBudget::Reservation::growTo(int64_t total) {
    // Never shrinks: a smaller total succeeds and changes nothing. Without a budget, as after
    // release() or a move, only a total of zero or less succeeds.
    if (!budget_ || total <= bytes_) return total <= bytes_;
    if (!budget_->take(total - bytes_)) return false;
    bytes_ = total;
    return true;
}

void MemoryBudget::Reservation::release() {
    if (budget_) budget_->give(bytes_);
    budget_.reset();
    bytes_ = 0;
}

std::shared_ptr<MemoryBudget> MemoryBudget::create(int64_t limit) {
    return std::shared_ptr<MemoryBudget>(new MemoryBudget(limit));
}

std::optional<MemoryBudget::Reservation> MemoryBudget::reserve(int64_t bytes) {
    if (bytes < 0 || !take(bytes)) return std::nullopt;
    Reservation reservation;
    // Shares ownership, so the budget outlives its last reservation. This needs an object already
    // owned by a shared_ptr, hence the private constructor and create().
    reservation.budget_ = shared_from_this();
    reservation.bytes_ = bytes;
    return reservation;
}

bool MemoryBudget::take(int64_t bytes) {
    const int64_t limit = limit_.load(std::memory_order_relaxed);
    int64_t used = used_.load(std::memory_order_relaxed);
    do {
        // With a limit of 100 and 70 used, 30 bytes fit and 31 do not. Subtracting avoids the
        // overflow that used + bytes could cause, and after the limit is lowered below what is
        // held, the negative difference refuses any positive request.
        if (bytes > 0 && bytes > limit - used) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

}  // namespace kiv::http
