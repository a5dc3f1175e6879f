// The account client against a stand-in service over real loopback sockets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <utility>

#include "account/kiv_account.h"
#include "account_outcomes.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/settings.h"
#include "storage/storage_clear.h"
#include "support/account_service.h"
#include "support/test_support.h"

namespace kiv {
namespace {

using nlohmann::json;
using Operation = std::function<void(KivAccount&, AccountDone)>;

// Compared as a whole string with the header of each operation's request, so a changed client
// string has to be changed here too.
constexpr const char* kUserAgent = "VadIruzoz/macOS (kiv-app)";

// Gives each test its own folder, settings, service and client, linked through the server setting
// and the jar path. A test typically shapes the service's answer or the setting, starts an
// operation through run(), and then checks the result, the request the service recorded, the
// client's current user or the jar file.
class AccountClientTest : public ::testing::Test {
protected:
    // The service's address is known only once it is running, so it goes into the settings here.
    // The client looks the setting up again for later operations, which is why tests can redirect
    // an existing client by changing it.
    void SetUp() override {
        settings.set(KivAccount::kServerKey, service.url());
        account = std::make_unique<KivAccount>(settings, jarPath(), online);
    }

    // Clients built with this path share their stored cookies, which is how the tests imitate a
    // restart. The name must also match the jar under the app data folder, which the clearing test
    // depends on.
    std::string jarPath() const { return dir.file("data/.account-cookies"); }

    // Turns an asynchronous operation into a plain call: the completion is recorded while the main
    // context runs, for up to ten seconds. The short extra wait inside waitFor gives a second
    // completion time to show up, so the size check below can catch it.
    AccountResult run(const Operation& operation) {
        test::Outcomes outcomes;
        operation(*account, outcomes.done());
        EXPECT_TRUE(outcomes.waitFor(1)) << "no completion";
        auto results = outcomes.results();
        EXPECT_EQ(results.size(), 1u) << "an operation completes exactly once";
        // A function with a return value cannot use ASSERT, so a missing completion becomes a
        // placeholder failure. It keeps front() away from an empty vector.
        return results.empty() ? AccountResult::failed({"<none>", "", 0}) : results.front();
    }

    // The outcome is returned unchecked, so each caller decides whether a failed sign-in ends its
    // test.
    AccountResult signIn() {
        return run([this](KivAccount& a, AccountDone done) { a.login("reader", service.password(), std::move(done)); });
    }

    // The order matters: settings is initialised from dir, and members are destroyed in reverse,
    // so the client goes first while its settings, service and folder still exist.
    test::TempDir dir;
    Settings settings{dir.file("config/settings.json")};
    test::StandInAccountService service;
    // A fixed answer keeps the tests independent of the machine's real network state.
    const net::NetworkPresence online = [] { return true; };
    // Held by pointer so that a test can end a client and build another with a different jar,
    // other time-outs or the same stored cookies.
    std::unique_ptr<KivAccount> account;
};

TEST_F(AccountClientTest, EveryOperationSendsItsRequest) {
    struct Case {
        const char* name;
        Operation operation;
        const char* method;
        std::string target;
        // Without a value the request must have neither a body nor a content type. That differs
        // from the empty object expected of logout, which is sent as a JSON body.
        std::optional<json> body;
    };
    // The outer braces list the array's elements and the inner ones form an object, giving one
    // entry with the keys id and title.
    const json add = json::array({{{"id", "b2"}, {"title", "西游记"}}});
    const std::vector<Case> cases = {
        {"login", [](KivAccount& a, AccountDone d) { a.login("reader@lan.example", "pw 1", std::move(d)); },
         "POST", "/api/auth/login", json{{"idf", "reader@lan.example"}, {"pass", "pw 1"}}},
        {"register",
         [](KivAccount& a, AccountDone d) { a.registerUser("新用户", "pw2", "n@lan.example", std::move(d)); },
         "POST", "/api/auth/register", json{{"name", "新用户"}, {"pass", "pw2"}, {"email", "n@lan.example"}}},
        {"findAsk", [](KivAccount& a, AccountDone d) { a.findAsk("n@lan.example", std::move(d)); }, "POST",
         "/api/auth/findask", json{{"email", "n@lan.example"}}},
        {"findCheck",
         [](KivAccount& a, AccountDone d) { a.findCheck("n@lan.example", "246810", "pw3", std::move(d)); },
         "POST", "/api/auth/findcheck", json{{"email", "n@lan.example"}, {"code", "246810"}, {"newpass", "pw3"}}},
        {"shelfApply",
         [&add](KivAccount& a, AccountDone d) { a.shelfApply(add, json::array({"b1"}), std::move(d)); }, "POST",
         "/api/shelf", json{{"add", add}, {"remove", json::array({"b1"})}}},
        {"exportData", [](KivAccount& a, AccountDone d) { a.exportData(std::move(d)); }, "GET",
         "/api/auth/export", std::nullopt},
        {"me", [](KivAccount& a, AccountDone d) { a.me(std::move(d)); }, "GET", "/api/auth/me", std::nullopt},
        {"shelf", [](KivAccount& a, AccountDone d) { a.shelf(std::move(d)); }, "GET", "/api/shelf", std::nullopt},
        {"rec", [](KivAccount& a, AccountDone d) { a.rec("", 60, std::move(d)); }, "GET", "/api/rec?w=&size=60",
         std::nullopt},
        {"deleteMe", [](KivAccount& a, AccountDone d) { a.deleteMe(std::move(d)); }, "DELETE", "/api/auth/me",
         std::nullopt},
        {"logout", [](KivAccount& a, AccountDone d) { a.logout(std::move(d)); }, "POST", "/api/auth/logout",
         json::object()},
    };
    // The results are ignored because the request alone is under test. No sign-in comes first, so
    // an operation has to reach the service even without a session.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.operation);
        test::ServiceRequest seen = service.last();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.target, c.target);
        EXPECT_EQ(seen.header("Accept"), "application/json");
        EXPECT_EQ(seen.header("User-Agent"), kUserAgent);
        // An Expect header makes the sender wait for an interim answer before it sends the body,
        // so the client must not add one.
        EXPECT_FALSE(seen.has("Expect"));
        if (c.body) {
            // Comparing parsed values leaves key order and spacing free.
            EXPECT_EQ(seen.json(), *c.body) << seen.body;
            EXPECT_EQ(seen.header("Content-Type"), "application/json");
        } else {
            EXPECT_EQ(seen.body, "");
            EXPECT_FALSE(seen.has("Content-Type")) << seen.header("Content-Type");
        }
    }
    // Counts over the whole table: eleven operations must leave eleven requests. A hidden
    // follow-up, such as a status query after login, would pass the checks on the last request but
    // fail here.
    EXPECT_EQ(service.seen().size(), cases.size()) << "one request per operation";
}

// Just the scheme, host and port of the setting count. With "/portal/zh/?from=app" stored, the
// target is "/api/shelf", not "/portal/zh/api/shelf", and the query is dropped.
TEST_F(AccountClientTest, RequestsGoToTheServicePathsWhateverPathTheAddressHas) {
    settings.set(KivAccount::kServerKey, service.url("/portal/zh/?from=app"));
    run([](KivAccount& a, AccountDone d) { a.shelf(std::move(d)); });
    EXPECT_EQ(service.last().target, "/api/shelf");
}

TEST_F(AccountClientTest, SignInKeepsTheUserAndSendsTheCookieBack) {
    AccountResult result = signIn();
    ASSERT_TRUE(result.ok()) << result.failure->message;
    EXPECT_EQ(result.value, json({{"user", service.user()}}));
    // The same user object has to appear in the result and in the client's memory, as callers may
    // read either.
    EXPECT_EQ(account->currentUser(), service.user());

    AccountResult status = run([](KivAccount& a, AccountDone d) { a.me(std::move(d)); });
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value, json({{"user", service.user()}}));
    std::string cookie = service.last().header("Cookie");
    // Substring checks leave the order of the two cookies open, while both must still arrive in
    // the one Cookie header.
    EXPECT_NE(cookie.find("lj_session=" + service.lastToken()), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("lj_lang=zh-CN"), std::string::npos) << cookie;
}

TEST_F(AccountClientTest, SignInSurvivesARestartThroughAPrivateJarFile) {
    ASSERT_TRUE(signIn().ok());
    struct stat info {};
    ASSERT_EQ(::stat(jarPath().c_str(), &info), 0) << "the jar is written after the answer that set cookies";
    // The mask drops the file type bits. 0600 leaves reading and writing to the owner alone,
    // because the session cookie inside is enough to sign in.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string jar = files::read(jarPath()).value_or("");
    // A jar line has tab-separated fields: domain, subdomain flag, path, secure flag, expiry, name
    // and value. The expiry varies from run to run, so the parts before and after it are checked
    // separately. The prefix marks an HttpOnly cookie and does not make the line a comment.
    EXPECT_NE(jar.find("#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t"), std::string::npos) << jar;
    EXPECT_NE(jar.find("\tlj_session\t" + service.lastToken() + "\n"), std::string::npos) << jar;

    // Assigning directly would build the new client before the old one is destroyed, leaving two
    // clients on one jar. Resetting first gives the order of a real restart.
    account.reset();
    account = std::make_unique<KivAccount>(settings, jarPath(), online);
    EXPECT_FALSE(account->currentUser()) << "the user object is kept in memory only";
    AccountResult status = run([](KivAccount& a, AccountDone d) { a.me(std::move(d)); });
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value, json({{"user", service.user()}})) << "the new client signs in with the kept cookie";
    // A successful status query also fills in the current user, which is how a restarted client
    // learns who is signed in.
    EXPECT_EQ(account->currentUser(), service.user());

    // Signing out removes the session cookie but not the language cookie, so the jar has to be
    // rewritten rather than deleted.
    ASSERT_TRUE(run([](KivAccount& a, AccountDone d) { a.logout(std::move(d)); }).ok());
    jar = files::read(jarPath()).value_or("");
    EXPECT_EQ(jar.find("lj_session"), std::string::npos) << "the expired sign-in cookie leaves the file:\n" << jar;
    EXPECT_NE(jar.find("\tlj_lang\tzh-CN"), std::string::npos) << jar;
    ::stat(jarPath().c_str(), &info);
    // Rewriting the jar must not loosen its permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AccountClientTest, AJarFileThatCannotBeReadStartsEmpty) {
    // The lines are broken in different ways: plain text, control bytes with too few fields, a
    // bare HttpOnly prefix, and seven fields whose expiry "soon" is not a number.
    files::writeAtomic(jarPath(), "garbage\n\x01\x02\tTRUE\n#HttpOnly_\n127.0.0.1\tFALSE\t/\tFALSE\tsoon\tx\ty\n", nullptr, 0600);
    account = std::make_unique<KivAccount>(settings, jarPath(), online);
    AccountResult status = run([](KivAccount& a, AccountDone d) { a.me(std::move(d)); });
    ASSERT_TRUE(status.ok());
    // An unusable jar means signed out, not an error: the query succeeds and reports a null user.
    EXPECT_EQ(status.value, json({{"user", nullptr}}));
    EXPECT_FALSE(service.last().has("Cookie"));
}

// "网页登录信息" promises that sites must sign in again: the account service is one of them, so
// its cookies are counted with the web views' and go with them, in memory and on disk.
TEST_F(AccountClientTest, ClearingTheWebCookiesSignsTheClientOut) {
    // Points the storage code at the folder the fixture's jar lies in. The override is global, so
    // it is taken back once the clearing is done.
    paths::overrideAppDataDir(dir.file("data"));
    // Must hold before anything is cleared, otherwise the storage code would count and clear a
    // different file from the one examined here.
    ASSERT_EQ(paths::accountCookieJar(), jarPath());
    ASSERT_TRUE(signIn().ok());
    const std::string jar = files::read(jarPath()).value_or("");
    ASSERT_NE(jar.find("lj_session"), std::string::npos) << jar;
    // Returns -1 when the snapshot has no cookies item, which no file size can equal, so a missing
    // item cannot pass for an empty one.
    auto cookieBytes = [](const json& snapshot) {
        for (const json& item : snapshot["items"])
            if (item["id"] == "cookies") return item["bytes"].get<int64_t>();
        return int64_t{-1};
    };
    // The temporary data folder holds no other cookies, so the reported bytes must be exactly the
    // jar's size.
    EXPECT_EQ(cookieBytes(KivStorage::snapshot(49612)), static_cast<int64_t>(jar.size()));

    std::optional<json> cleared;
    // The client's share of the clearing is passed in as a function with its own completion. It
    // has to go through the live client, because deleting the file alone would leave the cookies
    // in memory.
    storage::clearWith({"cookies"}, 49612, {nullptr},
                       [this](std::function<void()> done) { account->forgetSignIn(std::move(done)); },
                       [&](json result) { cleared = std::move(result); });
    // The callbacks refer to locals of this test, so the main context is run until the result is
    // in.
    ASSERT_TRUE(test::pumpUntil([&] { return cleared.has_value(); }, std::chrono::seconds(10)));
    paths::overrideAppDataDir("");

    EXPECT_FALSE(account->currentUser());
    // A removed jar reads as an empty string and a remaining one may still hold its header, so the
    // check looks for the cookie names instead of an empty file.
    const std::string left = files::read(jarPath()).value_or("");
    EXPECT_EQ(left.find("lj_"), std::string::npos) << left;
    EXPECT_EQ(cookieBytes(*cleared), static_cast<int64_t>(left.size()));
    // Freed space is the difference, not the old size: a jar going from 200 to 30 bytes would free
    // 170.
    EXPECT_EQ((*cleared)["freed"], static_cast<int64_t>(jar.size() - left.size()));
    AccountResult status = run([](KivAccount& a, AccountDone d) { a.me(std::move(d)); });
    EXPECT_FALSE(service.last().has("Cookie")) << service.last().header("Cookie");
    EXPECT_EQ(status.value, json({{"user", nullptr}}));

    // The query above proves that memory was cleared; a new client proves it for the disk, since
    // it would load and send any cookie left in the jar.
    account = std::make_unique<KivAccount>(settings, jarPath(), online);
    run([](KivAccount& a, AccountDone d) { a.me(std::move(d)); });
    EXPECT_FALSE(service.last().has("Cookie")) << "the next run is signed out too";
}

TEST_F(AccountClientTest, AnswersBecomeResultsOrFailures) {
    // A row sets either value or failure, and the loop picks its checks by which one is present.
    struct Case {
        int status;
        std::string body;
        std::optional<json> value;             // success
        std::optional<AccountFailure> failure;  // or this
    };
    // The brackets are balanced, so the body is valid JSON. Its empty result therefore comes from
    // a nesting limit, not from a syntax error.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    // Error statuses take the message from a string "error", then a string "msg", then a text with
    // the status; a code that is not a string becomes E_HTTP. So {"error":5,"msg":"没有权限"} with 403
    // skips the number and uses msg. Success statuses keep an object body and turn everything else
    // here, including cut-off JSON, into an empty object.
    const std::vector<Case> cases = {
        {401, R"({"error":"登录已过期","code":"E_EXPIRED"})", {}, AccountFailure{"登录已过期", "E_EXPIRED", 401}},
        {401, "", {}, AccountFailure{"请求失败（HTTP 401）", "E_HTTP", 401}},
        {403, R"({"error":5,"msg":"没有权限"})", {}, AccountFailure{"没有权限", "E_HTTP", 403}},
        {502, R"({"code":7})", {}, AccountFailure{"请求失败（HTTP 502）", "E_HTTP", 502}},
        {500, "<html>出错了</html>", {}, AccountFailure{"请求失败（HTTP 500）", "E_HTTP", 500}},
        {404, R"(["error"])", {}, AccountFailure{"请求失败（HTTP 404）", "E_HTTP", 404}},
        {204, "", json::object(), {}},
        {200, "[1,2]", json::object(), {}},
        {200, "\"text\"", json::object(), {}},
        {200, "{\"a\":", json::object(), {}},
        {200, "{\"a\":" + deep + "}", json::object(), {}},
        {201, R"({"a":{"b":[1,"二"]}})", json{{"a", {{"b", {1, "二"}}}}}, {}},
    };
    for (const Case& c : cases) {
        // The body is shortened so that the row with 600 brackets stays readable in a failure
        // report.
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 40));
        service.answerWith([&c](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            // Without set_content the answer has no content type either, which covers a truly bare
            // answer.
            if (!c.body.empty()) res.set_content(c.body, "application/json");
        });
        // Suits the table because it hands on the whole answer object, whereas a sign-in narrows
        // it down to the user.
        AccountResult result =
            run([](KivAccount& a, AccountDone d) { a.shelfApply(json::array(), json::array(), std::move(d)); });
        if (c.value) {
            ASSERT_TRUE(result.ok()) << result.failure->message;
            EXPECT_EQ(result.value, *c.value);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(*result.failure, *c.failure) << result.failure->message;
        }
    }
}

TEST_F(AccountClientTest, TransferFailuresAndBadAddressesAreClearFailures) {
    struct Case {
        std::string server;
        AccountFailure failure;
    };
    // Nothing listens on a free loopback port, so the attempt is refused instead of running into a
    // time-out.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::freeLoopbackPort());
    // Status 0 means that no HTTP answer was obtained. E_NET stands for a failed transfer, E_URL
    // for an address that is not a web address; the latter names the requested path rather than
    // the configured server.
    const std::vector<Case> cases = {
        {closed, {"连不上澜庭百科：未能连接到服务器。", "E_NET", 0}},
        {"ftp://127.0.0.1/", {"地址不对：/api/auth/me", "E_URL", 0}},
        {"file:///etc/", {"地址不对：/api/auth/me", "E_URL", 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        settings.set(KivAccount::kServerKey, c.server);
        size_t before = service.seen().size();
        AccountResult result = run([](KivAccount& a, AccountDone d) { a.me(std::move(d)); });
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(*result.failure, c.failure);
        // The running service must see nothing, which shows that the client does not fall back to
        // the address it used before.
        EXPECT_EQ(service.seen().size(), before);
    }
}

TEST_F(AccountClientTest, SlowAndOversizedAnswersFail) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        // The idle limit bounds a silence, the total limit the whole exchange. Each row sets them
        // so that just one limit, or the size limit, can end the request.
        milliseconds idle, total;
        test::StandInAccountService::Answer answer;
        std::string message;
    };
    const std::string megabyte(1 << 20, ' ');
    const std::vector<Case> cases = {
        {"silent for longer than the idle time-out", milliseconds(300), milliseconds(10000),
         [](const httplib::Request&, httplib::Response& res) {
             // Five times the idle limit of 300 ms but far below the total of 10 s, so the silence
             // must be what ends it.
             std::this_thread::sleep_for(milliseconds(1500));
             res.set_content("{}", "application/json");
         },
         "连不上澜庭百科：请求超时。"},
        {"trickling for longer than the whole-exchange time-out", milliseconds(1000), milliseconds(1200),
         [](const httplib::Request&, httplib::Response& res) {
             // Forty bytes at 100 ms each take about four seconds. No gap comes near the idle
             // limit of 1000 ms, so only the total of 1200 ms can stop the exchange.
             res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
                 std::this_thread::sleep_for(milliseconds(100));
                 if (offset < 40) sink.write(" ", 1);
                 else sink.done();
                 return true;
             });
         },
         "连不上澜庭百科：请求超时。"},
        {"announced as larger than any answer of the service", milliseconds(10000), milliseconds(30000),
         [](const httplib::Request&, httplib::Response& res) {
             // One byte over 16 MiB, that is 16777217. The length is announced in the header, so
             // the size is known before the body arrives.
             res.set_content(std::string((16 << 20) + 1, ' '), "application/json");
         },
         "连不上澜庭百科：服务器的响应过大。"},
        {"growing larger than any answer of the service", milliseconds(10000), milliseconds(30000),
         [&megabyte](const httplib::Request&, httplib::Response& res) {
             // A chunked answer announces no length, so the client has to count what it receives.
             res.set_chunked_content_provider("application/json", [&megabyte](size_t offset, httplib::DataSink& sink) {
                 // The offset is the number of bytes sent so far. Sending goes on at offsets 0 to
                 // 16 MiB in steps of 1 MiB, which makes 17 MiB, clearly over the limit. Once the
                 // client hangs up, write returns false and ends the provider.
                 if (offset <= (16 << 20)) return sink.write(megabyte.data(), megabyte.size());
                 sink.done();
                 return true;
             });
         },
         "连不上澜庭百科：服务器的响应过大。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old client is ended first so that two clients do not share the jar; the time-outs
        // are given at construction.
        account.reset();
        account = std::make_unique<KivAccount>(settings, jarPath(), online, AccountTimeouts{c.idle, c.total});
        service.answerWith(c.answer);
        AccountResult result = run([](KivAccount& a, AccountDone d) { a.exportData(std::move(d)); });
        ASSERT_FALSE(result.ok());
        // The failure carries status 0 even where the service had begun a 200 answer, because an
        // incomplete exchange counts as no answer.
        EXPECT_EQ(*result.failure, (AccountFailure{c.message, "E_NET", 0})) << result.failure->message;
    }
}

// Logout reports the failure and still forgets the user, so a caller must not take a failed result
// to mean that the user is still signed in.
TEST_F(AccountClientTest, SignOutClearsTheLocalStateEvenWhenNothingCanBeSent) {
    ASSERT_TRUE(signIn().ok());
    settings.set(KivAccount::kServerKey, "ftp://nowhere/");
    AccountResult result = run([](KivAccount& a, AccountDone d) { a.logout(std::move(d)); });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure->code, "E_URL");
    EXPECT_FALSE(account->currentUser()) << "an address failure before sending signs out locally too";

    // The valid address has to be back before the second sign-in, which sets up the other failure:
    // one during the transfer instead of before it.
    settings.set(KivAccount::kServerKey, service.url());
    ASSERT_TRUE(signIn().ok());
    ASSERT_TRUE(account->currentUser());
    service.stop();
    result = run([](KivAccount& a, AccountDone d) { a.logout(std::move(d)); });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure->message, "连不上澜庭百科：未能连接到服务器。");
    EXPECT_FALSE(account->currentUser());
}

TEST_F(AccountClientTest, OnlyASuccessfulDeletionOrStatusChangesTheSignedInState) {
    ASSERT_TRUE(signIn().ok());
    // Copied before any answer is replaced, as the value to compare with after the refusals.
    const json user = service.user();

    service.answerWith([](const httplib::Request&, httplib::Response& res) {
        res.status = 409;
        res.set_content(R"({"error":"还有未同步的书架","code":"E_BUSY"})", "application/json");
    });
    AccountResult refused = run([](KivAccount& a, AccountDone d) { a.deleteMe(std::move(d)); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(*refused.failure, (AccountFailure{"还有未同步的书架", "E_BUSY", 409}));
    EXPECT_EQ(account->currentUser(), user) << "a refused deletion keeps the sign-in";
    // The replaced answer applies to every path, so the status query gets the 409 as well.
    EXPECT_FALSE(run([](KivAccount& a, AccountDone d) { a.me(std::move(d)); }).ok());
    EXPECT_EQ(account->currentUser(), user) << "a failed status query keeps it too";

    // Passing null brings back the service's own answers, so the deletion can now succeed.
    service.answerWith(nullptr);
    ASSERT_TRUE(run([](KivAccount& a, AccountDone d) { a.deleteMe(std::move(d)); }).ok());
    EXPECT_FALSE(account->currentUser());
    EXPECT_EQ(run([](KivAccount& a, AccountDone d) { a.me(std::move(d)); }).value, json({{"user", nullptr}}));
}

// A user that is a string rather than an object counts as none. The sign-in still succeeds, but
// its result becomes {"user": null}, the extra "ok" is dropped and the earlier user is replaced.
TEST_F(AccountClientTest, ASignInAnswerWithoutAUserLeavesNone) {
    ASSERT_TRUE(signIn().ok());
    service.answerWith([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"user":"reader","ok":true})", "application/json");
    });
    AccountResult result = signIn();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value, json({{"user", nullptr}}));
    EXPECT_FALSE(account->currentUser());
}

// The text is encoded byte by byte from UTF-8, so 红 becomes %E7%BA%A2. Letters, digits and -_.~
// stay as they are. A space becomes %20 and a plus %2B, because a bare plus in a query would be
// decoded as a space.
TEST_F(AccountClientTest, RecommendationTextIsPercentEncodedAndArrivesUnchanged) {
    struct Case {
        std::string w;
        int64_t size;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"红楼梦", 60, "/api/rec?w=%E7%BA%A2%E6%A5%BC%E6%A2%A6&size=60"},
        {"a&b=c+d e/?#%", 5, "/api/rec?w=a%26b%3Dc%2Bd%20e%2F%3F%23%25&size=5"},
        {"-_.~", -3, "/api/rec?w=-_.~&size=-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        ASSERT_TRUE(run([&c](KivAccount& a, AccountDone d) { a.rec(c.w, c.size, std::move(d)); }).ok());
        test::ServiceRequest seen = service.last();
        EXPECT_EQ(seen.target, c.target);
        EXPECT_EQ(seen.query["w"], c.w);
        // The size is passed on as given: -3 arrives as -3, without clamping.
        EXPECT_EQ(seen.query["size"], std::to_string(c.size));
    }
}

TEST_F(AccountClientTest, SecretsStayOutOfTheLogAndTheErrorTexts) {
    // Has to exist before the client is built so that messages from its construction are captured
    // too.
    test::LogCapture log;
    const std::string password = service.password();
    // The jar cannot be written (its folder is a file), which is logged, by path only.
    dir.write("blocked", "a file");
    const std::string blockedJar = dir.file("blocked/.account-cookies");
    account = std::make_unique<KivAccount>(settings, blockedJar, online);

    // One success and four failures of different kinds: a wrong password, a wrong code, a refused
    // connection and a bad address. The sign-in goes first because it needs the working service
    // and triggers the failing jar write.
    std::vector<AccountResult> results;
    results.push_back(signIn());
    results.push_back(run([](KivAccount& a, AccountDone d) { a.login("reader", "wrong-pw-77", std::move(d)); }));
    results.push_back(run([](KivAccount& a, AccountDone d) {
        a.findCheck("reader@lan.example", "999999", "next-pw-88", std::move(d));
    }));
    settings.set(KivAccount::kServerKey, "http://127.0.0.1:" + std::to_string(test::freeLoopbackPort()));
    results.push_back(run([](KivAccount& a, AccountDone d) { a.login("reader", "wrong-pw-77", std::move(d)); }));
    settings.set(KivAccount::kServerKey, "ftp://x/");
    results.push_back(run([](KivAccount& a, AccountDone d) { a.login("reader", "wrong-pw-77", std::move(d)); }));

    ASSERT_TRUE(results[0].ok()) << "a jar that cannot be written does not fail the sign-in";
    const std::string failedWrite = "[KivAccount] 无法保存登录状态到 " + blockedJar + "：";
    auto lines = log.lines();
    // The line must be longer than the prefix, which proves that a cause follows the path.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.starts_with(failedWrite) && l.size() > failedWrite.size();
    })) << "the failed write is logged with its cause";
    const std::string token = service.lastToken();
    // An empty string is found in every text, so an empty token would make the search below fail
    // for the wrong reason.
    ASSERT_FALSE(token.empty());
    std::vector<std::string> texts = log.lines();
    for (const auto& r : results)
        if (!r.ok()) texts.push_back(r.failure->message);
    // Four failure messages and at least one log line; fewer would mean that the search below had
    // too little to look at.
    ASSERT_GE(texts.size(), 5u);
    for (const std::string& text : texts)
        for (const std::string& secret : {password, std::string("wrong-pw-77"), std::string("999999"),
                                          std::string("next-pw-88"), token})
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

TEST_F(AccountClientTest, TwoCallsAtOnceBothCompleteExactlyOnce) {
    ASSERT_TRUE(signIn().ok());
    // The service holds each answer until both requests are in, so the two really overlap.
    std::mutex mutex;
    std::condition_variable bothIn;
    int arrived = 0;
    service.answerWith([&](const httplib::Request& req, httplib::Response& res) {
        // Waiting on the condition releases the mutex, which lets the second handler in to raise
        // the count.
        std::unique_lock lock(mutex);
        ++arrived;
        bothIn.notify_all();
        // If the client sent its requests one after the other, the first would wait five seconds
        // and report false, so the test fails instead of hanging.
        bool overlapped = bothIn.wait_for(lock, std::chrono::seconds(5), [&] { return arrived >= 2; });
        res.set_content(json{{"path", req.path}, {"overlapped", overlapped}}.dump(), "application/json");
    });
    test::Outcomes shelf, exported;
    std::thread first([&] { account->shelf(shelf.done()); });
    std::thread second([&] { account->exportData(exported.done()); });
    // The joins only end the threads that started the operations; the answers arrive later and are
    // awaited separately.
    first.join();
    second.join();
    ASSERT_TRUE(shelf.waitFor(1));
    ASSERT_TRUE(exported.waitFor(1));
    ASSERT_EQ(shelf.results().size(), 1u);
    ASSERT_EQ(exported.results().size(), 1u);
    EXPECT_EQ(shelf.results()[0].value, json({{"path", "/api/shelf"}, {"overlapped", true}}));
    EXPECT_EQ(exported.results()[0].value, json({{"path", "/api/auth/export"}, {"overlapped", true}}));
    // Callbacks of overlapping calls therefore do not run in parallel with each other, even when
    // the calls came from different threads.
    EXPECT_EQ(shelf.threads()[0], exported.threads()[0]) << "completions run on the session's one thread";
}

TEST_F(AccountClientTest, ASessionEndingWithRequestsInFlightCompletesThemAsCancelled) {
    // Shared with the handler, which runs on a service thread and may still be reading the flag
    // after this test's locals are gone.
    auto release = std::make_shared<std::atomic<bool>>(false);
    service.answerWith([release](const httplib::Request&, httplib::Response& res) {
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content("{}", "application/json");
    });
    test::Outcomes outcomes;
    account->shelf(outcomes.done());
    // Waiting for the service to see the request ensures that it is in flight, not just queued.
    // The outcome is asserted only after the release, because returning early would leave the
    // handler looping.
    bool arrived = test::pumpUntil([&] { return service.seen().size() == 1; });
    // The service is still holding its answer here, so ending the client must cancel the request
    // rather than wait for it.
    account.reset();
    *release = true;
    ASSERT_TRUE(arrived);
    // Read without waiting: the completion has to be delivered by the time the client's destructor
    // returns.
    ASSERT_EQ(outcomes.results().size(), 1u);
    EXPECT_EQ(*outcomes.results()[0].failure, (AccountFailure{"连不上澜庭百科：已取消", "E_NET", 0}));
}

}  // namespace
}  // namespace kiv
