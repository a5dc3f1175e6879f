/*
 * Gathers one request in a single buffer and moves a state on as pieces arrive. append looks for
 * the end of the head; headArrived then decides from the head alone whether to refuse, finish or
 * wait, and later pieces only count towards the announced length. Once the state has left
 * NeedMore, further pieces are ignored.
 */
#include "server/request_assembler.h"

#include "server/request_guard.h"
#include "server/request_text.h"
#include "server/utf8.h"

namespace kiv::http {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

}  // namespace

RequestAssembler::State RequestAssembler::append(std::string_view piece) {
    if (state_ != State::NeedMore) return state_;
    // The end mark may be split between pieces, so the search steps back three bytes: with 100
    // bytes held it starts at 97, without scanning the whole head again.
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
    // Checked before the body is counted, so a request from another origin takes nothing from the
    // shared allowance.
    if (gate_ && !isOwnOriginRequest(head, gate_->port)) {
        refusal_ = Refusal::Forbidden;
        return State::Refused;
    }
    int64_t announced = announcedContentLength(head);
    if (announced > kMaxBodyBytes) return State::Rejected;
    if (announced <= 0) {
        // Bytes after the head belong to no body when none was announced.
        buffer_.resize(headLength_);
        return State::Complete;
    }
    if (gate_ && gate_->bodies) {
        auto reservation = gate_->bodies->reserve(announced);
        if (!reservation) {
            refusal_ = Refusal::Busy;
            return State::Refused;
        }
        bodyMemory_ = std::move(*reservation);
    }
    bodyLength_ = announced;
    // The piece that ended the head may already carry the whole body.
    return static_cast<int64_t>(buffer_.size() - headLength_) >= bodyLength_ ? State::Complete : State::NeedMore;
}

RequestAssembler::State RequestAssembler::endOfInput() {
    if (state_ == State::NeedMore) {
        state_ = State::Rejected;
        buffer_.clear();
        bodyMemory_.release();
    }
    return state_;
}

ReceivedRequest RequestAssembler::take() {
    ReceivedRequest request;
    request.head = buffer_.substr(0, headLength_);
    // The body keeps the buffer rather than a copy of it, so a large body is never held twice;
    // bytes beyond the announced length belong to no request.
    request.body = std::move(buffer_);
    request.body.erase(0, headLength_);
    // With a 200-byte head, 10 bytes announced and 215 held, 15 remain after the erase and are cut
    // to 10.
    if (static_cast<int64_t>(request.body.size()) > bodyLength_) request.body.resize(static_cast<size_t>(bodyLength_));
    request.bodyMemory = std::move(bodyMemory_);
    buffer_.clear();
    return request;
}

}  // namespace kiv::http
