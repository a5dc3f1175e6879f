#pragma once
// The account client's HTTP session: one libcurl thread drives every request and runs the
// completions, one after another (the session's serial completion queue). All requests share one
// cookie store, kept in a jar file that is read on first use and written after every answer that
// set or expired cookies, so a sign-in outlives the run.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/account_exchange.h"
#include "common/curl_handles.h"
#include "common/curl_multi_loop.h"
#include "platform/web_cookie_store.h"

namespace kiv {

// An exchange with no byte for `idle` ends, and any exchange after `total`.
struct AccountTimeouts {
    std::chrono::milliseconds idle{std::chrono::seconds(20)};
    std::chrono::milliseconds total{std::chrono::seconds(40)};
};

class AccountSession {
public:
    using Completion = std::function<void(AccountAnswer)>;

    explicit AccountSession(std::string jarPath, AccountTimeouts timeouts = {});
    // Requests still running complete as cancelled.
    ~AccountSession() = default;
    AccountSession(const AccountSession&) = delete;
    AccountSession& operator=(const AccountSession&) = delete;

    // Any thread; returns at once. `done` runs exactly once on the session's thread.
    void send(AccountExchange exchange, Completion done);

    // Every cookie in the store. Any thread.
    std::vector<platform::WebCookie> cookies();
    // Empties the store and its jar file; `done` runs on the session's thread once the file is
    // written. Any thread; returns at once.
    void forgetCookies(std::function<void()> done);

private:
    struct Transfer;

    void ensureJarLoaded();
    std::vector<std::string> cookieLines();
    void saveJar();

    CURL* start(Transfer& transfer);
    void finish(Transfer& transfer, CURLcode result);
    static size_t receive(char* data, size_t size, size_t count, void* target);
    static size_t header(char* data, size_t size, size_t count, void* target);
    static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlockShare(CURL*, curl_lock_data data, void* self);

    const std::string jarPath_;
    std::once_flag jarLoaded_;
    std::string savedJarText_;  // what the file holds; the session's thread only, once loaded

    const AccountTimeouts timeouts_;

    // The cookie store. Other threads read it (cookies()), so curl locks it through these.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;
    CurlShare share_;
    size_t buffered_ = 0;  // answer bytes held by running transfers together; the session's thread only
    // Last, so that it stops before the cookie store goes.
    http::CurlMultiLoop loop_;
};

}  // namespace kiv
