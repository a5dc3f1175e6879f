#include "server/proxy_answer_body.h"

#include <algorithm>

#include "server/request_text.h"

namespace kiv::http {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
// A Content-Length comes from the site: only a plausible one sizes the body up front, so that a
// site announcing much and sending little does not hold a large share of the allowance.
constexpr int64_t kMaxPresizedBody = 64 * kMiB;

std::string sizeText(int64_t bytes) {
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MB" : std::to_string(bytes) + " 字节";
}

}  // namespace

int64_t maxAnswerBytes(const std::optional<std::string>& setting) {
    if (!setting) return kDefaultMaxAnswerBytes;
    auto value = parseDecimal(trimSpacesAndTabs(*setting));
    return value && *value > 0 ? *value : kDefaultMaxAnswerBytes;
}

bool AnswerBody::append(std::string_view bytes, int64_t announcedLength) {
    if (overflow_ != Overflow::None) return false;
    if (announcedLength > cap_) return fail(Overflow::TooLarge);
    const int64_t size = static_cast<int64_t>(bytes_.size());
    const int64_t needed = size + static_cast<int64_t>(bytes.size());
    if (needed > cap_) return fail(Overflow::TooLarge);
    if (needed > static_cast<int64_t>(bytes_.capacity())) {
        // Grown by doubling as a string would be, but within the cap, and accounted before the
        // memory is taken.
        int64_t capacity = std::max(needed, 2 * static_cast<int64_t>(bytes_.capacity()));
        if (size == 0 && announcedLength >= needed && announcedLength <= kMaxPresizedBody) capacity = announcedLength;
        capacity = std::min(capacity, cap_);
        if (!memory_.growTo(capacity)) return fail(Overflow::Busy);
        bytes_.reserve(static_cast<size_t>(capacity));
    }
    bytes_.append(bytes);
    return true;
}

bool AnswerBody::fail(Overflow why) {
    overflow_ = why;
    bytes_ = std::string();
    memory_.release();
    return false;
}

std::string AnswerBody::overflowText() const {
    if (overflow_ == Overflow::Busy) return "同时转发的回应太多，内存不够，请稍后再试。";
    return "书源的回应超过了 " + sizeText(cap_) + " 的上限。";
}

}  // namespace kiv::http
