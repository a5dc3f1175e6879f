#pragma once
// Collects one request from the pieces a connection delivers: the head up to CR LF CR LF, then
// as many body bytes as Content-Length announces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::http {

// A head that has not ended after this many bytes is refused without an answer.
inline constexpr size_t kMaxHeadBytes = 1 << 20;
// Bodies are held in memory; a larger announced length is refused rather than risking the
// process on a number taken from the wire.
inline constexpr int64_t kMaxBodyBytes = int64_t{256} << 20;

struct ReceivedRequest {
    std::string head;  // the request text: valid UTF-8, ending with the empty line
    std::string body;  // raw bytes, never decoded
};

class RequestAssembler {
public:
    enum class State { NeedMore, Complete, Rejected };

    State append(std::string_view piece);
    // The peer closed, failed or went quiet. A missing body part is forgiven (the request goes on
    // with what arrived); a missing head end is not.
    State endOfInput();
    State state() const { return state_; }
    // The finished request; only after Complete.
    ReceivedRequest take();

private:
    State headArrived();

    std::string buffer_;
    size_t headLength_ = 0;  // 0 until CR LF CR LF was seen
    int64_t bodyLength_ = 0;
    State state_ = State::NeedMore;
};

}  // namespace kiv::http
