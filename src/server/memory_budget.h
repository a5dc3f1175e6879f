#pragma once
// A shared allowance of bytes for work in flight (request bodies, proxied answers), so that many
// requests together cannot take more memory than the process can spare. Thread-safe.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace kiv::http {

class MemoryBudget : public std::enable_shared_from_this<MemoryBudget> {
public:
    // Bytes held until the reservation is released or destroyed. Move-only.
    class Reservation {
    public:
        Reservation() = default;
        ~Reservation() { release(); }
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;

        int64_t bytes() const { return bytes_; }
        // Holds `total` bytes from now on; false, holding what it held, when the budget lacks
        // the difference.
        bool growTo(int64_t total);
        void release();

    private:
        friend class MemoryBudget;
        std::shared_ptr<MemoryBudget> budget_;
        int64_t bytes_ = 0;
    };

    static std::shared_ptr<MemoryBudget> create(int64_t limit);

    // None when the bytes do not fit beside what is held already.
    std::optional<Reservation> reserve(int64_t bytes);
    // Later reservations see the new limit; what is held stays held.
    void setLimit(int64_t limit) { limit_.store(limit, std::memory_order_relaxed); }
    int64_t inUse() const { return used_.load(std::memory_order_relaxed); }

private:
    explicit MemoryBudget(int64_t limit) : limit_(limit) {}
    bool take(int64_t bytes);
    void give(int64_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

    std::atomic<int64_t> limit_;
    std::atomic<int64_t> used_{0};
};

}  // namespace kiv::http
