/*
 * Checks how parseBridgeMessage turns raw text into a method, an optional id and an args object,
 * or into nothing at all. The cases cover defaults for absent or wrongly typed fields, bodies that
 * must fail, halves of surrogate pairs, and the nesting cap from both sides. The tests share no
 * state: they call the parser afresh and compare the fields it returns.
 */
#include <gtest/gtest.h>

#include "bridge/bridge_message.h"

namespace kiv {
namespace {

using nlohmann::json;

// Puts depth openers before depth closers with nothing in between, so nested(2, "[", "]") gives
// [[]].
std::string nested(size_t depth, const std::string& open, const std::string& close) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += open;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(BridgeMessageTest, ReadsTheEnvelopeWithItsDefaults) {
    struct Case {
        std::string body;
        std::string method;
        std::optional<std::string> id;
        json args;
    };
    // A numeric id counts as absent while an empty string stays an id, and a method or args of the
    // wrong type falls back to "" or {} without failing the message.
    const Case cases[] = {
        {R"({"id":"r1","method":"ttsSpeak","args":{"text":"a"}})", "ttsSpeak", "r1", {{"text", "a"}}},
        {R"({"method":"pickFiles","args":{}})", "pickFiles", std::nullopt, json::object()},
        {R"({"id":12,"method":"x"})", "x", std::nullopt, json::object()},
        {R"({"id":"","method":"x"})", "x", "", json::object()},
        {R"({"method":["x"],"args":[1]})", "", std::nullopt, json::object()},
        {R"({"args":"nope"})", "", std::nullopt, json::object()},
        {R"({})", "", std::nullopt, json::object()},
    };
    for (const auto& c : cases) {
        auto message = parseBridgeMessage(c.body);
        ASSERT_TRUE(message) << c.body;
        EXPECT_EQ(message->method, c.method) << c.body;
        EXPECT_EQ(message->id, c.id) << c.body;
        EXPECT_EQ(message->args, c.args) << c.body;
    }
}

TEST(BridgeMessageTest, AnythingButAnObjectIsRejected) {
    for (const std::string body : {"", " ", "[]", "[{}]", "1", "true", "null", "\"{}\"", "{", "{}}", "{'a':1}",
                                   "{\"a\":1,}", "{\"a\":\"\xc3\"}"})
        EXPECT_FALSE(parseBridgeMessage(body)) << body;
}

TEST(BridgeMessageTest, LoneSurrogateEscapesReadAsReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string escaped;  // JSON string content as the page's writer produces it
        std::string text;
    };
    const Case cases[] = {
        {R"(a\ud800b)", "a" + fffd + "b"},
        {R"(\udc00)", fffd},
        {R"(\ud83d)", fffd},
        {R"(\ud83d\ude00)", "\U0001F600"},
        {R"(\ud83d\ude00\ud83d)", "\U0001F600" + fffd},
        {R"(\ud800\u0041)", fffd + "A"},
        {R"(\ude00\ud83d)", fffd + fffd},
        {R"(\\ud800)", "\\ud800"},
        {R"(\\\ud800)", "\\" + fffd},
        {R"(\ud80)", ""},  // not an escape at all: the body stays invalid
    };
    for (const auto& c : cases) {
        auto message = parseBridgeMessage(R"({"id":"r1","method":"jlog","args":{"msg":")" + c.escaped + "\"}}");
        // Empty text marks the row that must not parse, so there is no message to look into.
        if (c.text.empty()) {
            EXPECT_FALSE(message) << c.escaped;
            continue;
        }
        ASSERT_TRUE(message) << c.escaped;
        EXPECT_EQ(message->args["msg"], c.text) << c.escaped;
        EXPECT_EQ(message->id, "r1");
    }
    // Object keys get the same replacement as string values.
    auto key = parseBridgeMessage(R"({"method":"x","args":{"\udbff":1}})");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->args, (json{{fffd, 1}}));
}

// Parsing is iterative, but copying and writing a parsed value recurse, so nesting is capped.
TEST(BridgeMessageTest, NestingBeyondTheLimitIsRejected) {
    const auto withArgs = [](const std::string& value) {
        return R"({"id":"r1","method":"x","args":{"v":)" + value + "}}";
    };
    // The envelope and "args" take two levels.
    EXPECT_TRUE(parseBridgeMessage(withArgs(nested(kMaxMessageDepth - 2, "[", "]"))));
    // Two levels for the envelope and args plus kMaxMessageDepth - 1 arrays make one level too
    // many.
    EXPECT_FALSE(parseBridgeMessage(withArgs(nested(kMaxMessageDepth - 1, "[", "]"))));
    EXPECT_FALSE(parseBridgeMessage(withArgs(nested(kMaxMessageDepth, "{\"a\":", "}"))));
    // Input this deep must come back as a rejection and not run the stack out.
    EXPECT_FALSE(parseBridgeMessage(std::string(1'000'000, '[')));
    EXPECT_FALSE(parseBridgeMessage(nested(500'000, "[", "]")));
}

TEST(BridgeMessageTest, BracketsInsideStringsDoNotCountAsNesting) {
    std::string deepText(10'000, '[');
    auto message = parseBridgeMessage(json{{"method", "jlog"}, {"args", {{"msg", deepText + "\\\"{" + "\"["}}}}.dump());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->args["msg"], deepText + "\\\"{\"[");
}

}  // namespace
}  // namespace kiv
