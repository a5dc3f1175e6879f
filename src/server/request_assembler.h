#pragma once
// Collects one request from the pieces a connection delivers: the head up to CR LF CR LF, then
// as many body bytes as Content-Length announces. The request is decided on from its head,
// before any body byte is kept.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/memory_budget.h"

namespace kiv::http {

// A head that has not ended after this many bytes is refused without an answer.
inline constexpr size_t kMaxHeadBytes = 1 << 20;
// Bodies are held in memory; a larger announced length is refused rather than risking the
// process on a number taken from the wire.
inline constexpr int64_t kMaxBodyBytes = int64_t{256} << 20;

struct ReceivedRequest {
    std::string head;  // the request text: valid UTF-8, ending with the empty line
    std::string body;  // raw bytes, never decoded
    MemoryBudget::Reservation bodyMemory;  // the body's share of the allowance, until it is freed
};

// Why a request is answered at once, its body never read.
enum class Refusal {
    Forbidden,  // another origin (request_guard.h)
    Busy,       // its body would take the bodies in flight past their allowance
};

class RequestAssembler {
public:
    enum class State { NeedMore, Complete, Refused, Rejected };

    struct Gate {
        uint16_t port;                         // the server's own port, for the origin check
        std::shared_ptr<MemoryBudget> bodies;  // shared by every body in flight
    };

    // Framing only: every head is admitted and bodies are not counted.
    RequestAssembler() = default;
    explicit RequestAssembler(Gate gate) : gate_(std::move(gate)) {}

    State append(std::string_view piece);
    // The peer closed, failed or went quiet. A request whose head or body did not arrive in
    // full is not a request.
    State endOfInput();
    State state() const { return state_; }
    // Only after Refused.
    Refusal refusal() const { return refusal_; }
    // The finished request; only after Complete.
    ReceivedRequest take();

private:
    State headArrived();

    std::optional<Gate> gate_;
    std::string buffer_;
    size_t headLength_ = 0;  // 0 until CR LF CR LF was seen
    int64_t bodyLength_ = 0;
    MemoryBudget::Reservation bodyMemory_;
    State state_ = State::NeedMore;
    Refusal refusal_ = Refusal::Forbidden;
};

}  // namespace kiv::http
