#pragma once
// The body of one proxied answer as it arrives: bounded on its own (a setting) and, together
// with every other answer in flight, by a shared allowance, so that sites cannot make the
// process hold more than it can spare.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/memory_budget.h"

namespace kiv::http {

// Settings key: the most bytes one answer may hold, in decimal.
inline constexpr const char* kMaxAnswerBytesKey = "kiv.proxy.maxAnswerBytes";
inline constexpr int64_t kDefaultMaxAnswerBytes = int64_t{512} << 20;

// The cap the setting names; the default when it is absent or not a positive number.
int64_t maxAnswerBytes(const std::optional<std::string>& setting);

class AnswerBody {
public:
    enum class Overflow { None, TooLarge, Busy };

    // memory: a reservation from the answers' shared allowance, grown as the body grows.
    AnswerBody(int64_t cap, MemoryBudget::Reservation memory) : cap_(cap), memory_(std::move(memory)) {}

    // False, and the body dropped, when the bytes would take it past its cap or the answers in
    // flight past their allowance. announcedLength: the site's Content-Length, -1 when unknown.
    bool append(std::string_view bytes, int64_t announcedLength);
    Overflow overflow() const { return overflow_; }
    // "连不上书源：" follows this in the answer.
    std::string overflowText() const;

    std::string takeBytes() { return std::move(bytes_); }
    MemoryBudget::Reservation takeMemory() { return std::move(memory_); }

private:
    bool fail(Overflow why);

    int64_t cap_;
    MemoryBudget::Reservation memory_;  // covers the capacity of bytes_
    std::string bytes_;
    Overflow overflow_ = Overflow::None;
};

}  // namespace kiv::http
