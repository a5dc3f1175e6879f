/*
 * Turns each account operation into an HTTP exchange on the session and hands its interpreted
 * answer to the caller. The public methods choose a path, a verb and a JSON body and go through
 * send. Those that sign in continue in finishAuth, which records the user and mirrors the cookies
 * before it completes. The recorded user is guarded by a mutex, since the session's callbacks
 * write it while other threads may read it.
 */
#include "account/kiv_account.h"

#include "account/service_address.h"
#include "account/service_answer.h"
#include "common/paths.h"
#include "common/settings.h"

namespace kiv {

using nlohmann::json;

KivAccount::KivAccount(Settings& settings, std::string jarPath, net::NetworkPresence networkAvailable,
                       AccountTimeouts timeouts)
    : settings_(settings), networkAvailable_(std::move(networkAvailable)), session_(std::move(jarPath), timeouts) {}

std::string KivAccount::baseURL() const {
    auto stored = settings_.get(kServerKey);
    if (stored && account::parsesAsAddress(*stored)) return *stored;
    return std::string(account::defaultServiceURL);
}

std::optional<json> KivAccount::currentUser() const {
    // The lock covers making the copy, so the caller owns a value that a later sign-in or sign-out
    // cannot change.
    std::lock_guard lock(userMutex_);
    return currentUser_;
}

void KivAccount::setCurrentUser(std::optional<json> user) {
    std::lock_guard lock(userMutex_);
    currentUser_ = std::move(user);
}

// A success whose "user" is absent, null or not an object clears the recorded user and gives null,
// so the record follows the latest answer passed in here.
json KivAccount::takeUser(const Result& result) {
    auto user = result.value.find("user");
    if (user == result.value.end() || !user->is_object()) {
        setCurrentUser(std::nullopt);
        return nullptr;
    }
    setCurrentUser(*user);
    return *user;
}

void KivAccount::send(const std::string& path, const char* method, std::optional<json> body, Done done) {
    auto url = account::resolveOnService(baseURL(), path);
    if (!url) {
        // This failure completes on the calling thread, before send returns; nothing has reached
        // the session yet.
        done(Result::failed({"地址不对：" + path, "E_URL", 0}));
        return;
    }
    AccountExchange exchange{*url, method, std::nullopt};
    if (body) {
        try {
            exchange.body = body->dump();
        } catch (const json::exception&) {
            // Not serializable (text that is not UTF-8): the request goes without a body.
        }
    }
    // The callback takes its own copy of networkAvailable and does not touch this object itself;
    // only what `done` captured may do so.
    session_.send(std::move(exchange), [done = std::move(done), networkAvailable = networkAvailable_](const AccountAnswer& answer) {
        done(account::interpretAnswer(answer, networkAvailable));
    });
}

// A failure passes through unchanged and leaves both the recorded user and the web views' cookies
// as they were.
void KivAccount::finishAuth(Result result, Done done) {
    if (!result.ok()) {
        done(std::move(result));
        return;
    }
    // The user is recorded before the mirroring starts, so currentUser is already up to date when
    // `done` runs. The reply carries the "user" member alone; other members of the answer are
    // dropped.
    json reply = {{"user", takeUser(result)}};
    mirrorCookieToWebView([done = std::move(done), reply = std::move(reply)] { done(Result::success(reply)); });
}

void KivAccount::login(const std::string& idf, const std::string& pass, Done done) {
    send("/api/auth/login", "POST", json{{"idf", idf}, {"pass", pass}},
         [this, done = std::move(done)](Result result) { finishAuth(std::move(result), done); });
}

void KivAccount::registerUser(const std::string& name, const std::string& pass, const std::string& email, Done done) {
    send("/api/auth/register", "POST", json{{"name", name}, {"pass", pass}, {"email", email}},
         [this, done = std::move(done)](Result result) { finishAuth(std::move(result), done); });
}

void KivAccount::findAsk(const std::string& email, Done done) {
    send("/api/auth/findask", "POST", json{{"email", email}}, std::move(done));
}

void KivAccount::findCheck(const std::string& email, const std::string& code, const std::string& newPass, Done done) {
    send("/api/auth/findcheck", "POST", json{{"email", email}, {"code", code}, {"newpass", newPass}},
         [this, done = std::move(done)](Result result) { finishAuth(std::move(result), done); });
}

void KivAccount::logout(Done done) {
    // The record is cleared before `done`, so the caller finds currentUser empty. The web store's
    // deletions may still be waiting for the main thread at that point.
    send("/api/auth/logout", "POST", json::object(), [this, done = std::move(done)](Result result) {
        setCurrentUser(std::nullopt);
        clearMirroredCookies();
        done(std::move(result));
    });
}

void KivAccount::deleteMe(Done done) {
    send("/api/auth/me", "DELETE", std::nullopt, [this, done = std::move(done)](Result result) {
        if (result.ok()) {
            setCurrentUser(std::nullopt);
            clearMirroredCookies();
        }
        done(std::move(result));
    });
}

void KivAccount::forgetSignIn(std::function<void()> done) {
    // The recorded user goes only after the session has dropped its cookies. The web views' store
    // is not touched here.
    session_.forgetCookies([this, done = std::move(done)] {
        setCurrentUser(std::nullopt);
        done();
    });
}

void KivAccount::exportData(Done done) { send("/api/auth/export", "GET", std::nullopt, std::move(done)); }

void KivAccount::me(Done done) {
    send("/api/auth/me", "GET", std::nullopt, [this, done = std::move(done)](Result result) {
        // A failed status request, such as one made offline, keeps the last recorded user; a
        // success without a user object clears it.
        if (!result.ok()) {
            done(std::move(result));
            return;
        }
        done(Result::success({{"user", takeUser(result)}}));
    });
}

void KivAccount::shelf(Done done) { send("/api/shelf", "GET", std::nullopt, std::move(done)); }

void KivAccount::shelfApply(const json& add, const json& remove, Done done) {
    send("/api/shelf", "POST", json{{"add", add}, {"remove", remove}}, std::move(done));
}

void KivAccount::rec(const std::string& w, int64_t size, Done done) {
    send(account::recPath(w, size), "GET", std::nullopt, std::move(done));
}

}  // namespace kiv
