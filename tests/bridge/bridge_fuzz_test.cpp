// Thousands of random, malformed and hostile message bodies through the real dispatch table.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>

#include "support/bridge_fixture.h"
#include "bridge/bridge_message.h"
#include "platform/desktop.h"
#include "support/test_support.h"

namespace kiv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Rows of the table whose answers this test knows; anything it sends outside the table must be
// answered as unknown.
const std::set<std::string> kReplyingRows = {"assetsList", "llmStatus"};
// Methods that exist but send no reply, even to a call with an id. A reply to one of these ids
// fails the first test as unexpected.
const std::set<std::string> kSilentRows = {"jlog",         "browserOpen",  "browser", "miniWindow", "alwaysOnTop",
                                           "chrome",       "assetsSetUrl", "assetsReveal"};
// Near misses of real names, differing in case, spacing or a stray control character. The explicit
// length 10 keeps the NUL after the nine letters of llmStatus; without it the string would end
// there and name a real method.
const std::vector<std::string> kForeignNames = {"", "JLOG", "jlog ", " chrome", "browser\n", "未知", "__proto__",
                                                "constructor", "assetslist", std::string("llmStatus\0", 10)};
const std::vector<std::string> kArgKeys = {"msg", "on", "top", "book", "url", "op", "rect", "dark", "pack", "src"};

// Makes random bodies from a fixed seed, so a failing run can be repeated with the same standard
// library. Each draw advances the one engine, so adding or removing a call changes everything
// generated after it.
class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    // Gives 0 to n - 1, and n must be at least 1: with 0 the subtraction wraps round and the
    // result could be any size_t. Callers that may hold an empty string pass size() + 1 or check
    // first.
    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    // Valid UTF-8 with the characters that trouble encoders: quotes, backslashes, controls,
    // line separators and text outside ASCII.
    std::string text(size_t maxLength = 24) {
        // NUL needs the counted constructor, since a "\0" literal would give an empty piece.
        // Pieces are whole characters, so joining them can't break the UTF-8, and maxLength counts
        // pieces: 24 emoji take 96 bytes.
        static const std::vector<std::string> pieces = {"a", "Z", "0", " ", "\"", "\\", "/", "\n", "\r", "\t",
                                                        std::string(1, '\0'), "\x01", "\x1f", "{", "}", "[", "]",
                                                        ":", ",", "岚", "卷", "\u2028", "\u2029", "😀", "@@"};
        std::string out;
        for (size_t i = below(maxLength + 1); i > 0; --i) out += pieces[below(pieces.size())];
        return out;
    }

    json value(int depth) {
        // The two cases that recurse are reachable only above depth 0. At 0 the draw stops at 6, a
        // scalar or an empty container, which ends the recursion.
        switch (below(depth > 0 ? 9 : 7)) {
            case 0: return nullptr;
            case 1: return chance(0.5);
            // Shifts a 32-bit draw to the signed range, -2147483648 to 2147483647.
            case 2: return static_cast<int64_t>(rng_()) - (1ll << 31);
            case 3: return std::uniform_real_distribution<double>(-1e12, 1e12)(rng_);
            // Within ten of the largest uint64_t, so the number doesn't fit a signed 64-bit
            // integer.
            case 4: return std::numeric_limits<uint64_t>::max() - below(10);
            case 5: return text();
            case 6: return chance(0.5) ? json::array() : json::object();
            case 7: {
                json array = json::array();
                for (size_t i = below(4); i > 0; --i) array.push_back(value(depth - 1));
                return array;
            }
            default: {
                json object = json::object();
                // A key drawn twice overwrites the earlier value, so the object can end up with
                // fewer members than the loop has passes.
                for (size_t i = below(4); i > 0; --i) object[chance(0.5) ? kArgKeys[below(kArgKeys.size())] : text(6)] = value(depth - 1);
                return object;
            }
        }
    }

    json nonString(int depth) {
        json v = value(depth);
        // A string is swapped for its length in bytes, so "abc" becomes 3; other values pass
        // through.
        return v.is_string() ? json(v.get<std::string>().size()) : v;
    }

    std::string method() {
        // Shares work out at 40% replying rows, 0.6 × 0.6 = 36% silent rows, and 12% each for the
        // near misses and the made-up names starting with "zz".
        if (chance(0.4)) return *std::next(kReplyingRows.begin(), static_cast<long>(below(kReplyingRows.size())));
        if (chance(0.6)) return *std::next(kSilentRows.begin(), static_cast<long>(below(kSilentRows.size())));
        return chance(0.5) ? kForeignNames[below(kForeignNames.size())] : "zz" + text(8);
    }

    // Every argument key the rows read, each with a value of any type.
    json args() {
        json object = json::object();
        for (const auto& key : kArgKeys)
            if (chance(0.5)) object[key] = value(2);
        return object;
    }

    // Damages a body in one of five ways: cut short, one byte overwritten, one byte inserted up to
    // four times, up to eight bytes removed, or replaced by up to 63 bytes of noise. The result
    // can still be valid, for instance when the cut falls at the very end, so callers can't assume
    // that it will be rejected.
    std::string mutate(std::string body) {
        switch (below(5)) {
            case 0: return body.substr(0, below(body.size() + 1));
            case 1:
                if (!body.empty()) body[below(body.size())] = static_cast<char>(below(256));
                return body;
            case 2: return body.insert(below(body.size() + 1), std::string(1 + below(4), static_cast<char>(below(256))));
            case 3: return body.erase(below(body.size() + 1), 1 + below(8));
            default: {
                std::string noise;
                for (size_t i = below(64); i > 0; --i) noise += static_cast<char>(below(256));
                return noise;
            }
        }
    }

    std::string deepBody() {
        // Runs from 8 below the limit to 4991 above it, so bodies fall on both sides of
        // kMaxMessageDepth. The message and its args add two more levels around these.
        size_t depth = kMaxMessageDepth - 8 + below(5000);
        std::string open, close;
        for (size_t i = 0; i < depth; ++i) {
            bool object = chance(0.3);
            open += object ? "{\"k\":" : "[";
            // Collected in opening order: for [ then { this holds "]}", and the reversal below
            // turns it into "}]".
            close += object ? '}' : ']';
        }
        std::reverse(close.begin(), close.end());  // the innermost bracket closes first
        // About a third of the bodies lose some or all of their closing brackets, to try deep
        // nesting that is also unbalanced.
        if (chance(0.3)) close = close.substr(0, below(close.size() + 1));
        return R"({"id":"deep","method":"zz","args":{"v":)" + open + "1" + close + "}}";
    }

private:
    std::mt19937 rng_;
};

struct Expectation {
    bool ok;
    std::optional<std::string> text;  // the not-ok text, when this test knows it
};

class BridgeFuzzTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sends URIs meant for the desktop to opened_ for the length of a test. The lambda holds
        // this, so TearDown has to clear it before the fixture is gone.
        platform::setDesktopOpener([this](const std::string& uri) { opened_.push_back(uri); });
    }
    void TearDown() override { platform::setDesktopOpener(nullptr); }

    // Waits until `count` replies have arrived and a little longer for any that should not.
    std::vector<test::Reply> replies(size_t count) {
        // Waits for at least count, not exactly count; surplus replies are returned too, and the
        // caller compares the size.
        EXPECT_TRUE(test::pumpUntil([&] { return page_.scripts->size() >= count; }, 30s));
        test::pumpFor(50ms);
        std::vector<test::Reply> out;
        for (const auto& s : *page_.scripts) {
            auto reply = test::parseReply(s.text);
            EXPECT_TRUE(reply) << s.text.substr(0, 200);
            // A script that doesn't parse has already failed the test and is left out, so the
            // caller's count comes up short as well.
            if (reply) out.push_back(*reply);
        }
        // Emptied so that a later call would not return the same replies again.
        page_.scripts->clear();
        return out;
    }

    test::Page page_;
    std::vector<std::string> opened_;
};

TEST_F(BridgeFuzzTest, WellFormedMessagesWithArgumentsOfEveryTypeGetExactlyTheirAnswers) {
    // Fixed, so every run builds its 3000 messages from the same engine sequence.
    Generator gen(20240611);
    std::map<std::string, Expectation> expected;
    std::vector<std::string> logLines;
    test::LogCapture log;
    for (int n = 0; n < 3000; ++n) {
        json message = json::object();
        std::string method = gen.method();
        if (gen.chance(0.9)) {
            message["method"] = method;
        } else {
            method = "";  // a method of another type reads as ""
            if (gen.chance(0.5)) message["method"] = gen.nonString(1);
        }
        // Mostly objects, otherwise a value of any type, which the bridge has to treat as an empty
        // object.
        json args = gen.chance(0.85) ? gen.args() : gen.value(2);
        if (gen.chance(0.95)) message["args"] = args;
        std::optional<std::string> id;
        // The inner assignment fills id and the message together. About 60% of messages get a
        // string id, 20% an id of another type and 20% none; only the first group may be answered.
        if (gen.chance(0.6)) message["id"] = *(id = "f" + std::to_string(n));
        else if (gen.chance(0.5)) message["id"] = gen.nonString(1);
        page_.bridge->didReceive(message.dump());

        // Restates the bridge's rule for args on the test's side, so the expected log text doesn't
        // come from the code under test.
        const json effectiveArgs = message.contains("args") && message["args"].is_object() ? message["args"] : json::object();
        // Stands before the id check because jlog writes its line whether or not the call has an
        // id.
        if (method == "jlog")
            logLines.push_back("[JS] " + (effectiveArgs.contains("msg") && effectiveArgs["msg"].is_string()
                                              ? effectiveArgs["msg"].get<std::string>() : ""));
        if (!id) continue;
        // Asks the wired table rather than the name lists, so a generated name counts as unknown
        // only if no row has it. Silent rows get no entry, which makes any reply to them an error.
        if (!test::shellWiring().methods.find(method)) expected[*id] = {false, "未知方法 " + method};
        else if (kReplyingRows.contains(method)) expected[*id] = {true, std::nullopt};
    }

    auto got = replies(expected.size());
    EXPECT_EQ(got.size(), expected.size());
    std::set<std::string> answered;
    for (const auto& reply : got) {
        auto it = expected.find(reply.id);
        // Stops the test, as the lines below read through the iterator.
        ASSERT_NE(it, expected.end()) << "reply to a message that must not be answered: " << reply.id;
        // The size check alone would miss one call answered twice while another got nothing.
        EXPECT_TRUE(answered.insert(reply.id).second) << "answered twice: " << reply.id;
        EXPECT_EQ(reply.ok, it->second.ok) << reply.id;
        if (it->second.text) {
            EXPECT_EQ(reply.value, *it->second.text) << reply.id;
        }
    }
    // Exact content and order. An extra line, such as one from a handler that failed, breaks the
    // match.
    EXPECT_EQ(log.lines(), logLines);
}

TEST_F(BridgeFuzzTest, MalformedAndHostileBodiesNeverCrashAndAnswerOnlyCallsWithAnId) {
    Generator gen(777);
    test::LogCapture log;
    size_t expectedReplies = 0;
    auto send = [&](const std::string& body) {
        page_.bridge->didReceive(body);
        // Damage may leave a body valid or change its id or method, so the expectation comes from
        // parsing the final body, not from what the generator meant to send.
        auto message = parseBridgeMessage(body);
        if (message && message->id && (!test::shellWiring().methods.find(message->method) || kReplyingRows.contains(message->method)))
            ++expectedReplies;
    };

    for (int n = 0; n < 3000; ++n) {
        // A quarter plain JSON values, a quarter deep nesting and half damaged messages.
        switch (gen.below(4)) {
            case 0: send(gen.value(4).dump()); break;
            case 1: send(gen.deepBody()); break;
            default: {
                json message = {{"id", "m" + std::to_string(n)}, {"method", gen.method()}, {"args", gen.args()}};
                send(gen.mutate(message.dump()));
            }
        }
    }
    // Huge texts: a long log line, a long unknown method answered with its whole name.
    send(json{{"method", "jlog"}, {"args", {{"msg", std::string(4 << 20, 'x')}}}}.dump());
    send(json{{"id", "huge"}, {"method", std::string(1 << 20, 'm')}}.dump());
    // Over a million objects opened and none closed; the parser has to give up without running out
    // of stack.
    send(std::string(1 << 20, '{'));
    // The backslashes are even in number and pair up as escapes, so the string that the quote
    // opens has no end.
    send("\"" + std::string(1 << 20, '\\'));

    auto got = replies(expectedReplies);
    EXPECT_EQ(got.size(), expectedReplies);
    ASSERT_FALSE(got.empty());
    // The two bodies sent after it don't parse and draw no reply, so this one must come last, with
    // its 1048576-character name intact.
    EXPECT_EQ(got.back().id, "huge");
    EXPECT_EQ(got.back().value, "未知方法 " + std::string(1 << 20, 'm'));
    // Only the page's own log lines: no handler failed on what it was given.
    for (const auto& line : log.lines()) EXPECT_TRUE(line.starts_with("[JS] ")) << line.substr(0, 200);
    // The 4 MiB message has to reach the log whole, neither cut nor split.
    EXPECT_TRUE(log.contains("[JS] " + std::string(4 << 20, 'x')));
}

}  // namespace
}  // namespace kiv
