/*
 * Connects the page's account calls to KivAccount. Operation rows go through addCall, which stores
 * the operation in the table, and accountCall, which copies the arguments, runs the operation in a
 * background task and turns its AccountResult into the reply. The two server address rows take
 * other paths: reading answers straight from the handler, writing goes through
 * answerFromBlockingWork. Rows and tasks hold the account by reference, so it has to outlive both.
 */
#include "account/account_bridge_methods.h"

#include "account/kiv_account.h"
#include "bridge/kiv_bridge.h"
#include "bridge/later_reply.h"
#include "common/json.h"
#include "common/settings.h"
#include "common/trim.h"
#include "common/work_pool.h"

namespace kiv {
namespace {

using Json = nlohmann::json;
using Operation = std::function<void(KivAccount&, const Json& args, AccountDone)>;

// Starts the operation off the main thread (its first use reads the jar file) and replies with
// its result: the map, or the failure's message (its code and status stay in the shell).
void accountCall(KivAccount& account, const BridgeRequest& request, const Operation& operation) {
    // The request may be gone by the time the task runs, so the task owns copies of the arguments
    // and the operation, and the LaterReply is made here while the request still exists.
    runInBackground(
        [&account, reply = LaterReply(request), args = request.args, operation] {
            operation(account, args, [reply](const AccountResult& result) {
                reply(result.ok() ? Answer{true, result.value} : Answer{false, result.failure->message});
            });
        },
        Priority::UserInitiated);
}

// The member when it is an array whose every element has the given type, else an empty array.
Json arrayOf(const Json& args, const char* key, Json::value_t type) {
    // One element of the wrong type drops the whole list, not just that element: ["a", 7] with
    // type string comes out as [], not ["a"]. If args is not an object, find gives end() and the
    // result is empty as well.
    auto found = args.find(key);
    if (found == args.end() || !found->is_array()) return Json::array();
    for (const Json& item : *found)
        if (item.type() != type) return Json::array();
    return *found;
}

// The operation is moved into the row and copied again by accountCall for each call, so a row can
// serve a new call while an earlier one is still running.
void addCall(BridgeTable& table, KivAccount& account, const char* method, Operation operation) {
    table.add(method, [&account, operation = std::move(operation)](const BridgeRequest& r) {
        accountCall(account, r, operation);
    });
}

}  // namespace

void registerAccountBridgeMethods(BridgeTable& table, KivAccount& account) {
    addCall(table, account, "accountStatus", [](KivAccount& a, const Json&, AccountDone done) { a.me(std::move(done)); });
    addCall(table, account, "accountLogin", [](KivAccount& a, const Json& args, AccountDone done) {
        a.login(json::getString(args, "name"), json::getString(args, "pass"), std::move(done));
    });
    addCall(table, account, "accountRegister", [](KivAccount& a, const Json& args, AccountDone done) {
        a.registerUser(json::getString(args, "name"), json::getString(args, "pass"), json::getString(args, "email"), std::move(done));
    });
    addCall(table, account, "accountFindAsk", [](KivAccount& a, const Json& args, AccountDone done) {
        a.findAsk(json::getString(args, "email"), std::move(done));
    });
    addCall(table, account, "accountFindCheck", [](KivAccount& a, const Json& args, AccountDone done) {
        a.findCheck(json::getString(args, "email"), json::getString(args, "code"), json::getString(args, "newpass"), std::move(done));
    });
    addCall(table, account, "accountLogout", [](KivAccount& a, const Json&, AccountDone done) { a.logout(std::move(done)); });
    addCall(table, account, "accountDeleteMe", [](KivAccount& a, const Json&, AccountDone done) { a.deleteMe(std::move(done)); });
    addCall(table, account, "accountExport", [](KivAccount& a, const Json&, AccountDone done) { a.exportData(std::move(done)); });
    addCall(table, account, "accountShelf", [](KivAccount& a, const Json&, AccountDone done) { a.shelf(std::move(done)); });
    addCall(table, account, "accountShelfApply", [](KivAccount& a, const Json& args, AccountDone done) {
        // The two lists are checked separately: a malformed "remove" becomes empty while a valid
        // "add" still goes through.
        a.shelfApply(arrayOf(args, "add", Json::value_t::object), arrayOf(args, "remove", Json::value_t::string),
                     std::move(done));
    });
    addCall(table, account, "accountRec", [](KivAccount& a, const Json& args, AccountDone done) {
        a.rec(json::getString(args, "w"), json::getInt(args, "size", 60), std::move(done));
    });

    table.add("accountServerGet",
              [&account](const BridgeRequest& r) { r.bridge.reply(r.id, true, account.baseURL()); });
    // The settings file is written through with fsync: not on the main thread.
    table.add("accountServerSet", [&account](const BridgeRequest& r) {
        // The task gets its own trimmed string. Its answer is baseURL() asked after the setting is
        // stored, not an echo of the text the page sent.
        answerFromBlockingWork(r, [&account, url = std::string(trimSpacesAndTabs(json::getString(r.args, "url")))] {
            Settings::shared().set(KivAccount::kServerKey, url);
            return Answer{true, account.baseURL()};
        });
    });
}

}  // namespace kiv
