#pragma once
// The account client's HTTP session: one thread drives every request through a libcurl multi
// handle and runs the completions, one after another (the session's serial completion queue).
// All requests share one cookie store, kept in a jar file that is read on first use and written
// after every answer that set or expired cookies, so a sign-in outlives the run.
#include <curl/curl.h>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "account/account_exchange.h"
#include "platform/web_cookie_store.h"

namespace kiv {

class AccountSession {
public:
    using Completion = std::function<void(AccountAnswer)>;

    explicit AccountSession(std::string jarPath);
    // Requests still running complete as cancelled.
    ~AccountSession();
    AccountSession(const AccountSession&) = delete;
    AccountSession& operator=(const AccountSession&) = delete;

    // Any thread; returns at once. `done` runs exactly once on the session's thread.
    void send(AccountExchange exchange, Completion done);

    // Every cookie in the store. Any thread.
    std::vector<platform::WebCookie> cookies();

    const std::string& jarPath() const { return jarPath_; }

    // Tests shorten the 20 s idle and 40 s whole-exchange time-outs; later requests use them.
    void setTimeoutsForTesting(std::chrono::milliseconds idle, std::chrono::milliseconds total);

private:
    struct Transfer;
    struct Timeouts {
        std::chrono::milliseconds idle;
        std::chrono::milliseconds total;
    };

    void ensureJarLoaded();
    std::vector<std::string> cookieLines();
    void saveJar();

    void run();
    bool startWaiting();  // false once the session is stopping
    void start(std::unique_ptr<Transfer> transfer, const Timeouts& timeouts);
    void finishDone();
    void cancelAll();
    static size_t receive(char* data, size_t size, size_t count, void* target);
    static size_t header(char* data, size_t size, size_t count, void* target);
    static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlockShare(CURL*, curl_lock_data data, void* self);

    const std::string jarPath_;
    std::once_flag jarLoaded_;
    std::string savedJarText_;  // what the file holds; the session's thread only, once loaded

    CURLM* multi_ = nullptr;
    // The cookie store. Other threads read it (cookies()), so curl locks it through these.
    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;

    std::mutex mutex_;  // guards waiting_, timeouts_ and stopping_
    std::deque<std::unique_ptr<Transfer>> waiting_;
    Timeouts timeouts_;
    bool stopping_ = false;

    std::unordered_map<CURL*, std::unique_ptr<Transfer>> running_;
    size_t buffered_ = 0;  // answer bytes held by running transfers together
    std::thread thread_;
};

}  // namespace kiv
