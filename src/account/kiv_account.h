#pragma once
// The client of the 澜庭百科 account service. The page cannot reach the service itself (no
// cross-origin headers, an HttpOnly sign-in cookie), so every request goes through here, with
// the client's own persistent cookie store; after a sign-in its cookies are copied into the web
// views' store, so the service's own pages are signed in too.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "account/account_result.h"
#include "account/account_session.h"
#include "common/network_state.h"

namespace kiv {

class Settings;

class KivAccount {
public:
    using Failure = AccountFailure;
    using Result = AccountResult;
    using Done = AccountDone;

    // The settings key of the service address.
    static constexpr const char* kServerKey = "kiv.account.server";

    // Against the settings store that holds the service's address and the jar file of its
    // cookies. networkAvailable tells a failed lookup of the service from no network.
    KivAccount(Settings& settings, std::string jarPath, net::NetworkPresence networkAvailable,
               AccountTimeouts timeouts = {});
    KivAccount(const KivAccount&) = delete;
    KivAccount& operator=(const KivAccount&) = delete;

    // The stored address when it parses as one, else the built-in default. Read on every use.
    std::string baseURL() const;

    // Every operation completes exactly once, on the session's thread unless stated otherwise.
    // Sign-in, registration and password reset complete after the cookies are mirrored: on the
    // main thread when cookies were copied.
    void login(const std::string& idf, const std::string& pass, Done done);
    void registerUser(const std::string& name, const std::string& pass, const std::string& email, Done done);
    void findAsk(const std::string& email, Done done);
    void findCheck(const std::string& email, const std::string& code, const std::string& newPass, Done done);
    // Clears the local sign-in whatever the service answers, even when it cannot be reached.
    void logout(Done done);
    // Clears the local sign-in only when the service deleted the account.
    void deleteMe(Done done);
    // Drops every cookie of the client's store and its jar file, so the next request goes signed
    // out, as when the user clears the web views' cookies. `done` runs on the session's thread.
    void forgetSignIn(std::function<void()> done);
    void exportData(Done done);
    void me(Done done);
    void shelf(Done done);
    void shelfApply(const nlohmann::json& add, const nlohmann::json& remove, Done done);
    void rec(const std::string& w, int64_t size, Done done);

    // Copies every cookie the client's store would send to baseURL into the web views' store,
    // then calls `then` exactly once: on the main thread after the last cookie is stored, or at
    // once on the calling thread when there is nothing to copy (or no web store). Any thread.
    void mirrorCookieToWebView(std::function<void()> then = {});
    // Deletes the service's cookies from the web views' store: those whose domain, without a
    // leading dot, is the service's host or ends with "." and that host. Returns at once; the
    // deletions happen later on the main thread. Any thread.
    void clearMirroredCookies();

    // The user object of the last sign-in or status answer; none when signed out.
    std::optional<nlohmann::json> currentUser() const;

    AccountSession& session() { return session_; }

private:
    void send(const std::string& path, const char* method, std::optional<nlohmann::json> body, Done done);
    void finishAuth(Result result, Done done);
    // Sets currentUser from a success's "user" member and returns it (null for none).
    nlohmann::json takeUser(const Result& result);
    void setCurrentUser(std::optional<nlohmann::json> user);

    Settings& settings_;
    const net::NetworkPresence networkAvailable_;
    mutable std::mutex userMutex_;
    std::optional<nlohmann::json> currentUser_;
    // Last, so it goes first: requests still running complete while the rest is intact.
    AccountSession session_;
};

// Whether a web-store cookie with this domain belongs to the service at `host`: the domain
// without a leading dot equals the host or ends with "." and the host (ASCII case ignored).
bool isServiceCookieDomain(const std::string& domain, const std::string& host);

}  // namespace kiv
