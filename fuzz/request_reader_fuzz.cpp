// The server's request reader: head assembly from pieces, the request line, the headers,
// Content-Length and the origin check. Input: one byte for the piece size, then the bytes a
// connection delivers.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "server/request_text.h"
#include "server/request_assembler.h"
#include "server/request_guard.h"
#include "server/request_text.h"
#include "server/utf8.h"

using namespace kiv;
using namespace kiv::http;

namespace {

RequestAssembler::State feed(RequestAssembler& assembler, std::string_view bytes, size_t piece) {
    for (size_t at = 0; at < bytes.size() && assembler.state() == RequestAssembler::State::NeedMore; at += piece)
        assembler.append(bytes.substr(at, piece));
    if (assembler.state() == RequestAssembler::State::NeedMore) assembler.endOfInput();
    return assembler.state();
}

void readHead(const std::string& head) {
    std::string_view line = requestLine(head);
    FUZZ_CHECK(line.find("\r\n") == std::string_view::npos);
    auto parts = splitAtSpaces(line);
    std::string_view target = requestTarget(head);
    FUZZ_CHECK(target.empty() || (parts.size() >= 2 && target == parts[1]));
    size_t lines = 0;
    forEachHeaderLine(head, [&](std::string_view header) {
        FUZZ_CHECK(header.find("\r\n") == std::string_view::npos);
        (void)headerValue(header);
        return ++lines < 10000;
    });
    (void)findHeaderLine(head, "range:");
    (void)isOwnOriginRequest(head, 8765);
    (void)http::requestTarget(head);
    (void)http::requestMethod(head);
    (void)http::announcedContentLength(head);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = data[0] + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    RequestAssembler framing;
    if (feed(framing, bytes, piece) == RequestAssembler::State::Complete) {
        ReceivedRequest request = framing.take();
        FUZZ_CHECK(request.head.ends_with("\r\n\r\n"));
        FUZZ_CHECK(isValidUtf8(request.head));
        int64_t announced = announcedContentLength(request.head);
        FUZZ_CHECK(static_cast<int64_t>(request.body.size()) == (announced > 0 ? announced : 0));
        readHead(request.head);
    }

    // With the gate, a request is refused or completed from its head; bodies share a small allowance.
    RequestAssembler gated(RequestAssembler::Gate{8765, MemoryBudget::create(4096)});
    if (feed(gated, bytes, piece) == RequestAssembler::State::Complete) {
        ReceivedRequest request = gated.take();
        FUZZ_CHECK(isOwnOriginRequest(request.head, 8765));
        FUZZ_CHECK(request.body.size() <= 4096);
    }
    return 0;
}
