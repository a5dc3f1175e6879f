// The request-text functions and the incremental request reader, without sockets.
#include <gtest/gtest.h>

#include <random>

#include "server/request_assembler.h"
#include "server/request_text.h"
#include "server/static_files.h"
#include "server/utf8.h"

namespace kiv::http {
namespace {

// Feeds literal request text to the functions that pick out the target, method and body length,
// then feeds similar text in pieces to RequestAssembler. Those cases share one flow: append
// returns NeedMore until the head and the announced body are there, then Complete, and take hands
// both over. Rejected and Refused end the flow without a request, and endOfInput turns an
// unfinished request into Rejected. With a Gate, the head is also checked against a port and a
// shared memory budget before the body arrives.
TEST(RequestText, PathAndMethod) {
    struct Case {
        std::string request;
        std::string path;
        std::string method;
    };
    // A missing target gives an empty path and a missing method gives GET. The second space in
    // "GET  /double" ends the target before it starts, so that path is empty too. "head" keeps its
    // case, and "OPTIONS *" needs neither a version nor a line end.
    const Case cases[] = {
        {"GET /app.js?v=3 HTTP/1.1\r\nHost: x\r\n\r\n", "/app.js?v=3", "GET"},
        {"POST /__kiv_proxy?url=a%20b HTTP/1.1\r\n\r\n", "/__kiv_proxy?url=a%20b", "POST"},
        {"head / HTTP/1.1\r\n\r\n", "/", "head"},
        {"GET\r\n\r\n", "", "GET"},
        {"GET  /double HTTP/1.1\r\n\r\n", "", "GET"},
        {"\r\n\r\n", "", "GET"},
        {"", "", "GET"},
        {"OPTIONS *", "*", "OPTIONS"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(http::requestTarget(c.request), c.path) << c.request;
        EXPECT_EQ(http::requestMethod(c.request), c.method) << c.request;
    }
}

TEST(RequestText, ContentLength) {
    struct Case {
        std::string headers;
        int64_t length;
    };
    // The name matches in any case, blanks and tabs around the value are dropped, and the first
    // header wins. Text that is not one whole number, or does not fit 64 bits, counts as 0. A
    // negative value comes back as it is, so callers must handle -5 themselves.
    const Case cases[] = {
        {"Content-Length: 10\r\n", 10},
        {"content-LENGTH:\t 42 \t\r\n", 42},
        {"Content-Length: +7\r\n", 7},
        {"Content-Length: -5\r\n", -5},
        {"Content-Length: ten\r\n", 0},
        {"Content-Length: 1 0\r\n", 0},
        {"Content-Length: \r\n", 0},
        {"Content-Length: 99999999999999999999\r\n", 0},
        {"Content-Length: 9223372036854775807\r\n", INT64_MAX},
        {"Content-Length: 3\r\nContent-Length: 4\r\n", 3},
        {"X-Content-Length: 3\r\n", 0},
        {"Content-Length : 3\r\n", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(http::announcedContentLength("POST / HTTP/1.1\r\n" + c.headers + "\r\n"), c.length) << c.headers;
    }
    // Only the header section counts, not the request line or what follows the head.
    EXPECT_EQ(http::announcedContentLength("Content-Length: 5\r\nHost: x\r\n\r\n"), 0);
    EXPECT_EQ(http::announcedContentLength("GET / HTTP/1.1\r\n\r\nContent-Length: 5\r\n"), 0);
}

// "%" at the end lacks its two hex digits, while "%FF" is a well-formed escape for a byte that
// cannot occur in UTF-8. Both give no value rather than a partly decoded path.
TEST(RequestText, RequestPathsDecodeToUtf8OrNothing) {
    EXPECT_EQ(decodedPath("/My%20Book.epub"), "/My Book.epub");
    EXPECT_EQ(decodedPath("/%E4%B9%A6.epub"), "/书.epub");
    EXPECT_FALSE(decodedPath("/100%"));
    EXPECT_FALSE(decodedPath("/%FF"));
}

TEST(RequestText, Utf8Validation) {
    EXPECT_TRUE(isValidUtf8("plain"));
    EXPECT_TRUE(isValidUtf8("岚卷 \xF0\x9F\x93\x96"));
    // The length 3 is needed: without it the view would end at the zero byte and only "a" would be
    // checked.
    EXPECT_TRUE(isValidUtf8(std::string_view("a\0b", 3)));
    EXPECT_FALSE(isValidUtf8("\xFF"));
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));          // overlong "/"
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(isValidUtf8("\xE4\xB9"));          // cut short
}

using State = RequestAssembler::State;

TEST(RequestAssembler, HeadInPiecesUntilTheBlankLine) {
    RequestAssembler assembler;
    // The cuts fall inside the version, inside a line end and inside the blank line. A reader that
    // searched only the newest piece for the blank line would miss it.
    for (std::string_view piece : {"GET / HT", "TP/1.1\r", "\nHost: x\r\n", "\r"}) {
        EXPECT_EQ(assembler.append(piece), State::NeedMore) << piece;
    }
    EXPECT_EQ(assembler.append("\n"), State::Complete);
    auto request = assembler.take();
    EXPECT_EQ(request.head, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(request.body, "");
}

TEST(RequestAssembler, BodySplitAcrossPieces) {
    RequestAssembler assembler;
    // Five of the ten announced bytes arrive with the head, so the count must go on from 5 and not
    // start again at the second piece.
    EXPECT_EQ(assembler.append("POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\nhello"), State::NeedMore);
    EXPECT_EQ(assembler.append("world"), State::Complete);
    EXPECT_EQ(assembler.take().body, "helloworld");
}

TEST(RequestAssembler, BodyBytesAreNeverDecoded) {
    // The explicit length keeps the zero byte and what follows it in the string.
    const std::string body("\xFF\x00\xFE\x80\xC0", 5);
    // Split 0 sends the head alone, 2 cuts right after the zero byte, and 5 sends everything at
    // once, which completes on the first append.
    for (size_t split : {size_t{0}, size_t{2}, size_t{5}}) {
        RequestAssembler assembler;
        std::string head = "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
        EXPECT_EQ(assembler.append(head + body.substr(0, split)), split == 5 ? State::Complete : State::NeedMore);
        if (split < 5) {
            EXPECT_EQ(assembler.append(body.substr(split)), State::Complete);
        }
        EXPECT_EQ(assembler.take().body, body) << split;
    }
}

TEST(RequestAssembler, NoUsableLengthMeansNoBody) {
    // "-5" reaches the assembler as a negative number and must not be turned into a huge unsigned
    // size. All four values complete with the head, and "trailing" is dropped.
    for (std::string length : {"abc", "-5", "0", ""}) {
        RequestAssembler assembler;
        EXPECT_EQ(assembler.append("POST /p HTTP/1.1\r\nContent-Length: " + length + "\r\n\r\ntrailing"), State::Complete);
        EXPECT_EQ(assembler.take().body, "") << length;
    }
}

TEST(RequestAssembler, WhatEndsBeforeItsHeadOrBodyIsNoRequest) {
    RequestAssembler cutBody;
    EXPECT_EQ(cutBody.append("POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"), State::NeedMore);
    EXPECT_EQ(cutBody.endOfInput(), State::Rejected);

    RequestAssembler headless;
    // The last header line is finished, but the empty line that ends the head is not there.
    EXPECT_EQ(headless.append("GET / HTTP/1.1\r\nHost: x\r\n"), State::NeedMore);
    EXPECT_EQ(headless.endOfInput(), State::Rejected);
}

TEST(RequestAssembler, BytesBeyondTheAnnouncedBodyAreDropped) {
    RequestAssembler assembler;
    // The piece runs on into a second request. Only the three announced bytes become the body, and
    // the rest is not kept for a later take.
    EXPECT_EQ(assembler.append("POST /p HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET / HTTP/1.1\r\n"), State::Complete);
    EXPECT_EQ(assembler.take().body, "abc");
}

TEST(RequestAssembler, GateDecidesOnTheHeadAndCountsBodies) {
    // The budget holds one body of 60 bytes but not two, since 60 + 60 = 120 is more than 100.
    auto bodies = MemoryBudget::create(100);
    const std::string own = "POST /p HTTP/1.1\r\nHost: 127.0.0.1:4000\r\nContent-Length: 60\r\n\r\n";
    RequestAssembler foreign(RequestAssembler::Gate{4000, bodies});
    // The Host header does not name the gate's own address, so the head is refused before any
    // share of the budget is taken.
    EXPECT_EQ(foreign.append("POST /p HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 60\r\n\r\n"), State::Refused);
    EXPECT_EQ(foreign.refusal(), Refusal::Forbidden);
    EXPECT_EQ(bodies->inUse(), 0);

    RequestAssembler first(RequestAssembler::Gate{4000, bodies});
    EXPECT_EQ(first.append(own), State::NeedMore);
    // The whole announced length is reserved as soon as the head is read, although no body byte
    // has arrived.
    EXPECT_EQ(bodies->inUse(), 60);
    RequestAssembler second(RequestAssembler::Gate{4000, bodies});
    EXPECT_EQ(second.append(own), State::Refused);
    EXPECT_EQ(second.refusal(), Refusal::Busy);

    // The share goes with the body, and comes back when the body is freed or never completes.
    EXPECT_EQ(first.append(std::string(60, 'x')), State::Complete);
    {
        // take moves the share into the request's bodyMemory. The inner block ends the request's
        // life, so the count can fall to 0 while the assembler still exists.
        ReceivedRequest request = first.take();
        EXPECT_EQ(request.bodyMemory.bytes(), 60);
        EXPECT_EQ(bodies->inUse(), 60);
    }
    EXPECT_EQ(bodies->inUse(), 0);
    RequestAssembler cut(RequestAssembler::Gate{4000, bodies});
    EXPECT_EQ(cut.append(own + "partial"), State::NeedMore);
    EXPECT_EQ(cut.endOfInput(), State::Rejected);
    // All 60 bytes come back at endOfInput, although only 7 had arrived and the assembler is still
    // in scope.
    EXPECT_EQ(bodies->inUse(), 0);
}

TEST(RequestAssembler, RefusesHeadsThatAreNotUtf8) {
    RequestAssembler assembler;
    EXPECT_EQ(assembler.append("GET /\xFF HTTP/1.1\r\n\r\n"), State::Rejected);
    // Rejected is final: further input does not start a new request.
    EXPECT_EQ(assembler.append("more"), State::Rejected);
}

TEST(RequestAssembler, RefusesAHeadThatNeverEnds) {
    RequestAssembler assembler;
    std::string chunk(8192, 'a');
    State state = State::NeedMore;
    size_t fed = 0;
    // The second condition ends the loop if the reader never rejects, so a failure shows up as a
    // wrong state and not as a hang.
    while (state == State::NeedMore && fed < 2 * kMaxHeadBytes) {
        state = assembler.append(chunk);
        fed += chunk.size();
    }
    EXPECT_EQ(state, State::Rejected);
    // The piece that brings the total up to the cap without a blank line is already refused. This
    // equality relies on the cap being a multiple of the 8192-byte chunk.
    EXPECT_EQ(fed, kMaxHeadBytes);
}

TEST(RequestAssembler, AcceptsAHeadEndingInTheLastAllowedPiece) {
    RequestAssembler assembler;
    // The request line, "X-Fill: " and the closing line ends take 16 + 8 + 4 = 28 bytes, so the
    // head is two bytes shorter than the cap.
    std::string head = "GET / HTTP/1.1\r\nX-Fill: " + std::string(kMaxHeadBytes - 30, 'a') + "\r\n\r\n";
    ASSERT_GT(head.size(), kMaxHeadBytes - 8192);
    EXPECT_EQ(assembler.append(head.substr(0, kMaxHeadBytes - 8192)), State::NeedMore);
    EXPECT_EQ(assembler.append(head.substr(kMaxHeadBytes - 8192)), State::Complete);
}

TEST(RequestAssembler, RefusesAnAnnouncedBodyBeyondTheCap) {
    RequestAssembler assembler;
    // One byte over the cap is rejected from the head alone, with no body sent. The cap itself is
    // still allowed, as the next assembler shows.
    EXPECT_EQ(assembler.append("POST /p HTTP/1.1\r\nContent-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n"),
              State::Rejected);
    RequestAssembler atCap;
    EXPECT_EQ(atCap.append("POST /p HTTP/1.1\r\nContent-Length: " + std::to_string(kMaxBodyBytes) + "\r\n\r\nab"),
              State::NeedMore);
}

// Random bytes cut at random places: the reader settles on a state without crashing, and a
// completed head is always valid UTF-8 ending with the blank line.
TEST(RequestAssembler, RandomInputNeverBreaksTheReader) {
    // The fixed seed gives the same inputs on every run, so a failing round can be repeated.
    std::mt19937 random(20240611);
    // Purely random bytes would hardly ever form a blank line or a length header. These fragments
    // make complete heads, odd lengths and broken UTF-8 likely.
    const std::string alphabet[] = {"\r\n", "\r\n\r\n", "Content-Length: ", "-", "9", "GET / ", "\xFF", "\xE4\xB9\xA6",
                                    ":", " ", std::string(1, '\0')};
    for (int round = 0; round < 2000; ++round) {
        std::string input;
        int pieces = static_cast<int>(random() % 40);
        for (int i = 0; i < pieces; ++i) {
            if (random() % 2) {
                input += alphabet[random() % std::size(alphabet)];
            } else {
                input.push_back(static_cast<char>(random() % 256));
            }
        }
        RequestAssembler assembler;
        size_t at = 0;
        while (at < input.size() && assembler.state() == State::NeedMore) {
            size_t length = 1 + random() % 16;
            // substr shortens the last piece to what is left. The position may then pass the end,
            // which only stops the loop.
            assembler.append(std::string_view(input).substr(at, length));
            at += length;
        }
        // Empty input never enters the loop above, so here a fresh assembler is told that its
        // input has ended.
        if (assembler.state() == State::NeedMore) assembler.endOfInput();
        if (assembler.state() == State::Complete) {
            auto request = assembler.take();
            EXPECT_TRUE(isValidUtf8(request.head));
            EXPECT_TRUE(request.head.ends_with("\r\n\r\n"));
        }
    }
}

}  // namespace
}  // namespace kiv::http
