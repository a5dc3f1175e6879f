// Target repair, percent-encoding sets, query items, strict Base64 and the status texts.
#include <gtest/gtest.h>

#include "server/proxy_answer.h"
#include "common/base64.h"
#include "server/proxy_url.h"

namespace kiv::http {
namespace {

// The printable ASCII characters a set keeps besides letters and digits.
std::string keptSymbols(const CharSet& set) {
    std::string kept;
    // The loop runs in code order and stops before DEL, so c stays positive even where char is
    // signed. The expected strings therefore have to list their symbols in ASCII order, "!" first
    // and "~" last.
    for (char c = 0x20; c < 0x7F; ++c) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && set.contains(static_cast<unsigned char>(c))) kept.push_back(c);
    }
    return kept;
}

// Each set is compared as a whole, so a character added to a set fails here just as one dropped
// from it does. The path set lacks the ";" and "?" that the query set keeps, the host set has
// brackets but no "/", "?" or "@", and queryAllowed is the only one here to keep "%".
TEST(ProxyUrlTest, EncodingSetsKeepExactlyTheirCharacters) {
    EXPECT_EQ(keptSymbols(urlQuerySet()), "!$&'()*+,-./:;=?@_~");
    EXPECT_EQ(keptSymbols(urlPathSet()), "!$&'()*+,-./:=@_~");
    EXPECT_EQ(keptSymbols(urlHostSet()), "!$&'()*+,-.:;=[]_~");
    EXPECT_EQ(keptSymbols(urlFragmentSet()), "!$&'()*+,-./:;=?@_~");
    EXPECT_EQ(keptSymbols(pathQueryAllowed()), "!$&'()*+,-./:;=?@_~");
    EXPECT_EQ(keptSymbols(queryAllowed()), "!$%&'()*+,-./:;=?@[]_~");
    // keptSymbols looks at ASCII alone, so this covers the rest: the Chinese character is escaped
    // as its three UTF-8 bytes E4 B8 AD, "/" stays, and the bare "%" becomes "%25".
    EXPECT_EQ(percentEncode("a b/中%", urlPathSet()), "a%20b/%E4%B8%AD%25");
}

TEST(ProxyUrlTest, EncodeUrlRepairsRawTextPartByPart) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    // In the last case ":", "/", "?" and "=" survive the escaping of the whole text but "#" does
    // not, so what looked like a fragment ends up inside the query as "%23c".
    const std::vector<Case> cases = {
        {"http://example.com/a b?c d", "http://example.com/a b?c d"},  // ASCII stays as it is
        {"http://example.com/书/第 1 章?q=中文&p=2#第二节",
         "http://example.com/%E4%B9%A6/%E7%AC%AC%201%20%E7%AB%A0?q=%E4%B8%AD%E6%96%87&p=2#%E7%AC%AC%E4%BA%8C%E8%8A%82"},
        // Path escapes are decoded and written again; a stray "%" becomes "%25".
        {"http://example.com/%E4%B9%A6/书%zz", "http://example.com/%E4%B9%A6/%E4%B9%A6%25zz"},
        // The query keeps "%" and the host-set brackets.
        {"http://example.com/?q=书&a[]=50%", "http://example.com/?q=%E4%B9%A6&a[]=50%"},
        // A host that is not ASCII reads as no address: the whole text is escaped.
        {"http://书.example/a?b=1#c", "http://%E4%B9%A6.example/a?b=1%23c"},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeURL(c.text), c.encoded) << c.text;
}

TEST(ProxyUrlTest, MakeUrlTriesTheTextThenItsRepairThenFullEscaping) {
    struct Case {
        std::string text;
        std::optional<std::string> url;
    };
    // The first text is taken as it stands, so its "%20" is not escaped twice. The raw space and
    // the brackets are ASCII, which encodeURL leaves alone, so those two cases get their "%20" and
    // "%5B%5D" from the full escaping. Empty text gives no URL at all.
    const std::vector<Case> cases = {
        {"http://example.com/opds?q=a%20b", "http://example.com/opds?q=a%20b"},
        {"http://example.com/书?q=中文", "http://example.com/%E4%B9%A6?q=%E4%B8%AD%E6%96%87"},
        {"http://example.com/a b", "http://example.com/a%20b"},
        {"http://example.com/?a[]=1", "http://example.com/?a%5B%5D=1"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = makeURL(c.text);
        // A mismatch ends the test here, so the expected value read below is known to be present.
        ASSERT_EQ(url.has_value(), c.url.has_value()) << c.text;
        if (url) {
            EXPECT_EQ(url->text(), *c.url);
        }
    }
}

TEST(ProxyUrlTest, QueryItemsAreDecodedAndTheFirstOfANameCounts) {
    // Both names occur twice: url with two different values, h first without "=" and later with a
    // value.
    auto query = std::optional<std::string>("h&url=http%3A%2F%2Fa.example%2F%3Fx%3D1+2&url=second&h=e30%3D");
    auto url = firstQueryItem(query, "url");
    ASSERT_TRUE(url && url->value);
    EXPECT_EQ(*url->value, "http://a.example/?x=1+2") << "'+' stays '+'";
    auto h = firstQueryItem(query, "h");
    ASSERT_TRUE(h);
    // A found item and its value are separate optionals. The bare h counts as the first of its
    // name, and the later "h=e30%3D" does not stand in for its missing value.
    EXPECT_FALSE(h->value) << "the first h has no value";
    EXPECT_FALSE(firstQueryItem(query, "missing"));
    EXPECT_FALSE(firstQueryItem(std::nullopt, "url"));
    // C3 opens a two-byte sequence, but 28 is "(" and cannot continue it. The item is still found;
    // only its value is empty.
    EXPECT_FALSE(firstQueryItem(std::string("url=%C3%28"), "url")->value) << "not UTF-8";
}

TEST(ProxyUrlTest, Base64IsDecodedStrictly) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    };
    // Empty text decodes to empty bytes, which is not the same as a refusal. "+/8A" holds the
    // sextets 62, 63, 60 and 0, giving FB FF 00; its length is passed because the literal would
    // otherwise end at the zero byte. Missing or misplaced padding, whitespace anywhere and the
    // "-_" alphabet are refused rather than skipped or mended.
    const std::vector<Case> cases = {
        {"", std::string()},
        {"eyJhIjoiYiJ9", std::string(R"({"a":"b"})")},
        {"YQ==", std::string("a")},
        {"YWI=", std::string("ab")},
        {"+/8A", std::string("\xfb\xff\x00", 3)},
        {"YQ", std::nullopt},
        {"YQ=", std::nullopt},
        {"Y===", std::nullopt},
        {"YQ==YQ==", std::nullopt},
        {"YW\nI=", std::nullopt},
        {"YWI=\n", std::nullopt},
        {"YW I", std::nullopt},
        {"-_8A", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeBase64Strict(c.text), c.bytes) << c.text;
}

TEST(ProxyUrlTest, StatusTextsFollowTheTable) {
    // Codes without a text of their own fall back by range: 201 and 299 read "OK", while 199, 300
    // and 600 just outside the 2xx range read "Error". So does 503, although 502 and 504 have
    // entries.
    const std::vector<std::pair<long, std::string>> cases = {
        {200, "OK"},        {206, "Partial Content"},       {301, "Moved Permanently"}, {302, "Found"},
        {400, "Bad Request"}, {401, "Unauthorized"},        {403, "Forbidden"},         {404, "Not Found"},
        {500, "Internal Server Error"}, {502, "Bad Gateway"}, {504, "Gateway Timeout"}, {201, "OK"},
        {299, "OK"},        {300, "Error"},                 {303, "Error"},             {418, "Error"},
        {503, "Error"},     {199, "Error"},                 {600, "Error"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(proxyStatusText(code), text) << code;
}

}  // namespace
}  // namespace kiv::http
