/*
 * Checks the text that jsString and jsLiteral write for use inside scripts. jsString gives a
 * quoted JSON string, or "" for bytes that are not UTF-8. jsLiteral writes a JSON value and gives
 * null when a part of it cannot be written, except that a bare string takes jsString's result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/kiv_bridge.h"

namespace kiv {
namespace {

using nlohmann::json;

TEST(JsEncodingTest, JsStringWritesAJsonStringLiteral) {
    struct Case {
        std::string text;
        std::string literal;
    };
    // The explicit length 7 keeps the bytes after the embedded NUL, where building from the
    // literal alone would stop at "nul".
    const Case cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a\"b\\c\nd\re\tf", R"("a\"b\\c\nd\re\tf")"},
        {std::string("nul\0x\x01\x1f", 7), R"("nul\u0000x\u0001\u001f")"},
        {"岚卷 /tmp/书", "\"岚卷 /tmp/书\""},
        {"</script>", R"("</script>")"},
        {"\xff\xfe", R"("")"},            // not UTF-8: the writer's failure gives the empty string
        {"ok\xc3", R"("")"},              // truncated sequence
    };
    for (const auto& c : cases) EXPECT_EQ(jsString(c.text), c.literal) << c.literal;
}

TEST(JsEncodingTest, JsLiteralWritesJsonValues) {
    struct Case {
        json value;
        std::string literal;
    };
    // Object keys come out in sorted order, so zeta and alpha are written alpha first.
    const Case cases[] = {
        {nullptr, "null"},
        {true, "true"},
        {false, "false"},
        {42, "42"},
        {-7, "-7"},
        {1.5, "1.5"},
        {"text \"q\"", R"("text \"q\"")"},
        {json::array({1, "a", nullptr, json::object()}), R"([1,"a",null,{}])"},
        {json{{"zeta", 1}, {"alpha", json::array({true})}}, R"({"alpha":[true],"zeta":1})"},
    };
    for (const auto& c : cases) EXPECT_EQ(jsLiteral(c.value), c.literal) << c.literal;
}

TEST(JsEncodingTest, JsLiteralOfAValueThatIsNotJsonIsNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One part that cannot be written turns the whole value into null: the array with a NaN at its
    // end gives null, not [1,2,null].
    const json cases[] = {
        nan,
        inf,
        -inf,
        json::array({1, 2, nan}),
        json{{"ok", "yes"}, {"deep", {{"deeper", json::array({-inf})}}}},
        json::binary({1, 2, 3}),
        json{{"date", json::binary({0})}},
        json(json::value_t::discarded),
        json::array({"fine", "bad \xff"}),
        json{{"key \xff", 1}},
    };
    for (const auto& value : cases) EXPECT_EQ(jsLiteral(value), "null");
}

TEST(JsEncodingTest, JsLiteralOfAStringTheWriterRejectsFallsBackToJsString) {
    EXPECT_EQ(jsLiteral("bad \xff"), R"("")");
}

}  // namespace
}  // namespace kiv
