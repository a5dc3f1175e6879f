#include "server/request_assembler.h"

#include "server/request_text.h"
#include "server/utf8.h"

namespace kiv::http {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

}  // namespace

RequestAssembler::State RequestAssembler::append(std::string_view piece) {
    if (state_ != State::NeedMore) return state_;
    size_t searchFrom = buffer_.size() >= kHeadEnd.size() - 1 ? buffer_.size() - (kHeadEnd.size() - 1) : 0;
    buffer_.append(piece);
    if (headLength_ == 0) {
        size_t end = std::string_view(buffer_).find(kHeadEnd, searchFrom);
        if (end == std::string_view::npos) {
            if (buffer_.size() >= kMaxHeadBytes) state_ = State::Rejected;
            return state_;
        }
        headLength_ = end + kHeadEnd.size();
        return state_ = headArrived();
    }
    if (static_cast<int64_t>(buffer_.size() - headLength_) >= bodyLength_) state_ = State::Complete;
    return state_;
}

RequestAssembler::State RequestAssembler::headArrived() {
    std::string_view head(buffer_.data(), headLength_);
    if (!isValidUtf8(head)) return State::Rejected;
    int64_t announced = announcedContentLength(head);
    if (announced > kMaxBodyBytes) return State::Rejected;
    if (announced <= 0) {
        // Bytes after the head belong to no body when none was announced.
        buffer_.resize(headLength_);
        return State::Complete;
    }
    bodyLength_ = announced;
    return static_cast<int64_t>(buffer_.size() - headLength_) >= bodyLength_ ? State::Complete : State::NeedMore;
}

RequestAssembler::State RequestAssembler::endOfInput() {
    if (state_ == State::NeedMore) state_ = headLength_ == 0 ? State::Rejected : State::Complete;
    return state_;
}

ReceivedRequest RequestAssembler::take() {
    ReceivedRequest request;
    request.body = buffer_.substr(headLength_);
    buffer_.resize(headLength_);
    request.head = std::move(buffer_);
    buffer_.clear();
    return request;
}

}  // namespace kiv::http
