// The account rows of the bridge, answered by the shared client against a stand-in service.
#include <gtest/gtest.h>

#include "account/kiv_account.h"
#include "account/service_address.h"
#include "common/settings.h"
#include "support/account_service.h"
#include "support/bridge_fixture.h"

namespace kiv {
namespace {

using nlohmann::json;

// Each test gets its own service and page. The service's address is put into the shared settings,
// which outlive the fixture, so TearDown removes it again. Calls enter the bridge as JSON text,
// and replies are read from the scripts the page has recorded.
class AccountBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { Settings::shared().set(KivAccount::kServerKey, service.url()); }
    void TearDown() override { Settings::shared().remove(KivAccount::kServerKey); }

    // Sends one call-style message and returns the reply to it.
    test::Reply call(const std::string& message) {
        // Counted before sending, so that scripts left by earlier calls do not end the wait.
        size_t before = page.scripts->size();
        page.bridge->didReceive(message);
        EXPECT_TRUE(test::pumpUntil([&] { return page.scripts->size() > before; }, std::chrono::seconds(10)));
        // Pumps a little longer so that a second, unwanted reply would show up in the count below.
        test::pumpFor(std::chrono::milliseconds(20));
        EXPECT_EQ(page.scripts->size(), before + 1) << "exactly one reply";
        auto reply = test::parseReply(page.scripts->back().text);
        EXPECT_TRUE(reply) << page.scripts->back().text;
        // An unreadable reply has already failed the test above; the empty Reply lets the caller
        // carry on without reading an empty optional.
        return reply.value_or(test::Reply{});
    }

    // Declared before the page, so it is destroyed after it and outlives the page's bridge.
    test::StandInAccountService service;
    test::Page page;
};

// Checks each address in three places: the reply to the set call, the stored setting, and the
// reply to a later get. The stored text and the address in use can differ.
TEST_F(AccountBridgeTest, TheServerAddressIsReadAndStoredTrimmed) {
    const std::string fallback(account::defaultServiceURL);
    struct Case {
        std::string args;
        std::optional<std::string> stored;
        std::string reply;
    };
    // Spaces and tabs are trimmed, and so are U+3000 and U+00A0, which the JSON parser decodes
    // from their escapes. A trailing newline is not: that text is stored as it came, but the reply
    // is the default address, as it is for "lan.example", which has no scheme. A url that is
    // absent or not a string is stored as "".
    for (const Case& c : std::initializer_list<Case>{
             {R"({"url":"  \thttp://127.0.0.1:9/x \t"})", "http://127.0.0.1:9/x", "http://127.0.0.1:9/x"},
             {R"({"url":"\u3000https://lan.example\u00a0"})", "https://lan.example", "https://lan.example"},
             {R"({"url":""})", "", fallback},
             {R"({"url":42})", "", fallback},
             {R"({})", "", fallback},
             {R"({"url":"https://lan.example/\n"})", "https://lan.example/\n", fallback},
             {R"({"url":"lan.example"})", "lan.example", fallback},
         }) {
        SCOPED_TRACE(c.args);
        test::Reply set = call(R"({"id":"s","method":"accountServerSet","args":)" + c.args + "}");
        EXPECT_TRUE(set.ok);
        EXPECT_EQ(set.value, c.reply);
        EXPECT_EQ(Settings::shared().get(KivAccount::kServerKey), c.stored);
        test::Reply get = call(R"({"id":"g","method":"accountServerGet"})");
        EXPECT_EQ(get.value, c.reply);
    }
    // With no stored setting at all, the answer is the same default as for a stored "".
    Settings::shared().remove(KivAccount::kServerKey);
    EXPECT_EQ(call(R"({"id":"g","method":"accountServerGet"})").value, fallback);
    EXPECT_TRUE(service.seen().empty()) << "the address is read without network access";
}

TEST_F(AccountBridgeTest, EveryRowSendsItsOperationWithTheArgumentsOrTheirDefaults) {
    struct Case {
        std::string method, args;
        std::string route;  // method and target at the service
        // No value means the request must have an empty body; json::object() in the logout row
        // means that "{}" is sent.
        std::optional<json> body;
    };
    const std::string user = "reader@lan.example";
    // The odd rows pin down how arguments are read. One element of the wrong type empties its
    // whole list: add [{"id":"b2"},3] is sent as [], while the valid remove list beside it is
    // kept. A lone object in place of a list also gives []. Arguments that are an array, as in
    // [1,2], leave w empty and size at 60. A size of 12.9 is cut to 12, the space in w becomes
    // %20, and an email of 7 becomes "".
    const std::vector<Case> cases = {
        {"accountLogin", R"({"name":"reader@lan.example","pass":")" + service.password() + R"("})",
         "POST /api/auth/login", json{{"idf", user}, {"pass", service.password()}}},
        {"accountStatus", "{}", "GET /api/auth/me", std::nullopt},
        {"accountShelfApply", R"({"add":[{"id":"b2"},3],"remove":["b1"]})", "POST /api/shelf",
         json{{"add", json::array()}, {"remove", {"b1"}}}},
        {"accountShelfApply", R"({"add":[{"id":"b2"}],"remove":["b1",null]})", "POST /api/shelf",
         json{{"add", {{{"id", "b2"}}}}, {"remove", json::array()}}},
        {"accountShelfApply", R"({"add":{"id":"b2"}})", "POST /api/shelf", json{{"add", json::array()}, {"remove", json::array()}}},
        {"accountShelf", "{}", "GET /api/shelf", std::nullopt},
        {"accountExport", "{}", "GET /api/auth/export", std::nullopt},
        {"accountRec", "[1,2]", "GET /api/rec?w=&size=60", std::nullopt},
        {"accountRec", R"({"w":"三国 演义","size":12.9})", "GET /api/rec?w=%E4%B8%89%E5%9B%BD%20%E6%BC%94%E4%B9%89&size=12",
         std::nullopt},
        {"accountFindAsk", R"({"email":7})", "POST /api/auth/findask", json{{"email", ""}}},
        {"accountFindCheck", R"({"email":"reader@lan.example","code":"246810","newpass":"pw-new"})",
         "POST /api/auth/findcheck", json{{"email", user}, {"code", "246810"}, {"newpass", "pw-new"}}},
        {"accountRegister", R"({"name":"新读者","pass":"pw","email":"x@lan.example"})", "POST /api/auth/register",
         json{{"name", "新读者"}, {"pass", "pw"}, {"email", "x@lan.example"}}},
        {"accountDeleteMe", "{}", "DELETE /api/auth/me", std::nullopt},
        {"accountLogout", R"({"ignored":true})", "POST /api/auth/logout", json::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.args);
        test::Reply reply = call(R"({"id":"r","method":")" + c.method + R"(","args":)" + c.args + "}");
        EXPECT_EQ(reply.id, "r");
        EXPECT_TRUE(reply.ok) << reply.value;
        EXPECT_TRUE(reply.value.is_object()) << reply.value;
        // call() has waited for the reply, so the last request the service saw belongs to this
        // row.
        test::ServiceRequest seen = service.last();
        EXPECT_EQ(seen.method + " " + seen.target, c.route);
        if (c.body) EXPECT_EQ(seen.json(), *c.body) << seen.body;
        else EXPECT_EQ(seen.body, "");
    }
    // One request per row: an extra one, such as a repeated attempt, would pass the checks on the
    // last request but fail here.
    EXPECT_EQ(service.seen().size(), cases.size());
}

TEST_F(AccountBridgeTest, RepliesCarryTheResultOrOnlyTheFailureText) {
    test::Reply signedIn = call(R"({"id":"a","method":"accountLogin","args":{"name":"reader","pass":")" +
                                service.password() + R"("}})");
    EXPECT_TRUE(signedIn.ok);
    EXPECT_EQ(signedIn.value, json({{"user", service.user()}}));
    // The login must also reach the account object the shell shares, not just the reply to the
    // page.
    EXPECT_EQ(test::shellServices().account.currentUser(), service.user());
    EXPECT_EQ(call(R"({"id":"b","method":"accountStatus"})").value, json({{"user", service.user()}}));

    test::Reply refused = call(R"({"id":"c","method":"accountLogin","args":{"name":"reader","pass":"nope"}})");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "用户名或密码错误") << "the message only; code and status stay in the shell";

    // From here on the service answers 503 to whatever it is asked.
    service.answerWith([](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    test::Reply down = call(R"({"id":"d","method":"accountLogout"})");
    EXPECT_FALSE(down.ok);
    EXPECT_EQ(down.value, "请求失败（HTTP 503）");
    // The logout failed at the service, yet the shell no longer holds a user.
    EXPECT_FALSE(test::shellServices().account.currentUser());
}

TEST_F(AccountBridgeTest, ACallWithoutIdOrAfterTheWindowClosedGetsNoReply) {
    // The delay leaves time to drop the bridge before the answers arrive.
    service.answerWith([](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        res.set_content("{}", "application/json");
    });
    page.bridge->didReceive(R"({"method":"accountShelf"})");
    page.bridge->didReceive(R"({"id":"late","method":"accountShelf"})");
    // Stands for the window closing while its calls are under way.
    page.bridge.reset();
    // Both requests must still reach the service; otherwise the silence checked below would prove
    // nothing.
    ASSERT_TRUE(test::pumpUntil([&] { return service.seen().size() == 2; }));
    // Twice the 200 ms delay, so that late answers have time to come back and be handled on the
    // main loop.
    test::pumpFor(std::chrono::milliseconds(400));
    EXPECT_TRUE(page.scripts->empty());
}

}  // namespace
}  // namespace kiv
