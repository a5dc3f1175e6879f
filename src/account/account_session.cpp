/*
 * Runs the account requests through libcurl and keeps their cookies across runs. A request passes
 * from send to the loop, which calls start to set up the handle; receive and header collect the
 * answer, and finish saves changed cookies and then hands the answer to the completion. Requests
 * share one cookie store through a curl share handle, guarded by curl's lock callbacks because
 * callers on other threads read it too. The jar file has to be loaded before the store is used,
 * which ensureJarLoaded sees to once per session.
 */
#include "account/account_session.h"

#include <strings.h>

#include <algorithm>
#include <string_view>

#include "account/cookie_jar_file.h"
#include "common/files.h"
#include "common/log.h"

namespace kiv {
namespace {

constexpr long kMaxRedirects = 16;
// The service answers with small JSON objects (a data export is the largest), so these only stop
// a broken or hostile service from filling the memory: per answer, and all answers in flight.
constexpr size_t kMaxAnswerBytes = 16 << 20;
// Equals four answers of the full 16 MiB: with four such held, the next byte of a fifth ends that
// transfer.
constexpr size_t kMaxBufferedBytes = 64 << 20;
constexpr const char* kUserAgent = "VadIruzoz/macOS (kiv-app)";

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// One request from send to finish. curl keeps raw pointers into it (the body, the header list, the
// callback target), so it must neither move nor die while the transfer runs.
struct AccountSession::Transfer {
    AccountExchange exchange;
    Completion done;
    AccountSession* session = nullptr;
    CurlEasy easy;
    CurlSlist headers;
    std::string received;
    bool setCookies = false;
    // Set by receive, so that finish can tell its own stop from other write errors.
    bool tooLarge = false;
};

AccountSession::AccountSession(std::string jarPath, AccountTimeouts timeouts)
    : jarPath_(std::move(jarPath)), timeouts_(timeouts), share_(makeCurlShare()) {
    // The share is configured before any handle uses it, as curl refuses to change one in use. The
    // callbacks get this object's address, so the session must stay where it was built.
    curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &AccountSession::lockShare);
    curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &AccountSession::unlockShare);
    curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

void AccountSession::send(AccountExchange exchange, Completion done) {
    // Cookies kept from an earlier run must be in the store before an answer can replace them.
    ensureJarLoaded();
    // Shared by the start and finish callbacks, which keeps it alive at one address until the loop
    // drops both.
    auto transfer = std::make_shared<Transfer>();
    transfer->exchange = std::move(exchange);
    transfer->done = std::move(done);
    transfer->session = this;
    loop_.add([this, transfer] { return start(*transfer); },
              [this, transfer](CURLcode result) { finish(*transfer, result); });
}

std::vector<platform::WebCookie> AccountSession::cookies() {
    ensureJarLoaded();
    std::vector<platform::WebCookie> out;
    for (const std::string& line : cookieLines())
        if (auto cookie = account::cookieFromJarLine(line)) out.push_back(std::move(*cookie));
    return out;
}

void AccountSession::forgetCookies(std::function<void()> done) {
    // On the session's thread: no answer can store a cookie between the clearing and the write.
    loop_.post([this, done = std::move(done)] {
        ensureJarLoaded();  // a jar not read yet must not bring its cookies back later
        // Cookie commands need an easy handle but no transfer: a short-lived one attached to the
        // share acts on the common store.
        CurlEasy easy(curl_easy_init());
        if (easy) {
            curl_easy_setopt(easy.get(), CURLOPT_SHARE, share_.get());
            curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, "ALL");
        }
        saveJar();
        done();
    });
}

// Callers arriving during the first load wait in call_once until it is done, so none sees a
// half-filled store. An unreadable file leaves the store empty.
void AccountSession::ensureJarLoaded() {
    std::call_once(jarLoaded_, [this] {
        if (auto text = files::read(jarPath_)) {
            CurlEasy easy(curl_easy_init());
            if (easy) {
                curl_easy_setopt(easy.get(), CURLOPT_SHARE, share_.get());
                // Only lines that read as cookies: curl would take a mangled expiry for a session.
                for (const std::string& line : account::jarLines(*text))
                    if (account::cookieFromJarLine(line)) curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, line.c_str());
            }
        }
        // Taken from the store rather than the file, in the form saveJar compares, so cookies that
        // come out unchanged cause no write.
        savedJarText_ = account::persistentJarText(cookieLines(), nowSeconds());
    });
}

std::vector<std::string> AccountSession::cookieLines() {
    CurlEasy easy(curl_easy_init());
    if (!easy) return {};
    curl_easy_setopt(easy.get(), CURLOPT_SHARE, share_.get());
    curl_slist* list = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &list);
    // The list from curl belongs to the caller; the owner frees it after the lines are copied out.
    CurlSlist owned(list);
    std::vector<std::string> lines;
    for (curl_slist* item = list; item; item = item->next) lines.emplace_back(item->data);
    return lines;
}

void AccountSession::saveJar() {
    std::string text = account::persistentJarText(cookieLines(), nowSeconds());
    if (text == savedJarText_) return;
    std::error_code error;
    // The saved text changes only after a successful write, so a failed one is tried again at the
    // next saveJar. Mode 0600 keeps the sign-in cookies readable by the owner alone.
    if (files::writeAtomic(jarPath_, text, &error, 0600))
        savedJarText_ = std::move(text);
    else
        logLine("[KivAccount] 无法保存登录状态到 " + jarPath_ + "：" + error.message());
}

// One mutex per kind of data. The access argument is ignored, so shared reads also lock
// exclusively.
void AccountSession::lockShare(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<AccountSession*>(self)->shareLocks_[data].lock();
}

void AccountSession::unlockShare(CURL*, curl_lock_data data, void* self) {
    static_cast<AccountSession*>(self)->shareLocks_[data].unlock();
}

size_t AccountSession::receive(char* data, size_t size, size_t count, void* target) {
    auto* transfer = static_cast<Transfer*>(target);
    const size_t bytes = size * count;
    AccountSession& session = *transfer->session;
    // Checked before anything is stored, so buffered_ counts exactly the bytes in received and
    // finish can subtract them. It counts real bytes, whether or not the answer announced a
    // length.
    if (transfer->received.size() + bytes > kMaxAnswerBytes || session.buffered_ + bytes > kMaxBufferedBytes) {
        transfer->tooLarge = true;
        return 0;  // ends the transfer
    }
    transfer->received.append(data, bytes);
    session.buffered_ += bytes;
    return bytes;
}

size_t AccountSession::header(char* data, size_t size, size_t count, void* target) {
    constexpr std::string_view name = "set-cookie:";
    const size_t bytes = size * count;
    // The line is not null-terminated, hence the length check first. Redirect answers pass here
    // too, so a cookie set on the way also marks the transfer.
    if (bytes >= name.size() && strncasecmp(data, name.data(), name.size()) == 0)
        static_cast<Transfer*>(target)->setCookies = true;
    return bytes;
}

CURL* AccountSession::start(Transfer& transfer) {
    transfer.easy.reset(curl_easy_init());
    CURL* easy = transfer.easy.get();
    if (!easy) return nullptr;
    const AccountExchange& exchange = transfer.exchange;
    curl_easy_setopt(easy, CURLOPT_URL, exchange.url.c_str());
    // Keeps a configured address or a redirect from reaching curl's other protocols, such as file.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, share_.get());
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // turns the (shared) cookie engine on
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AccountSession::receive);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &AccountSession::header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));

    // Idle: nothing at all for the whole period, while connecting or while transferring.
    const long idleMillis = static_cast<long>(timeouts_.idle.count());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, idleMillis);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // curl takes whole seconds here, so the period is rounded up: 1500 ms gives 2, 200 ms gives 1.
    // The minimum of 1 matters because 0 would switch the check off.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, (idleMillis + 999) / 1000));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.total.count()));

    transfer.headers.reset(curl_slist_append(nullptr, "Accept: application/json"));
    curl_slist* headers = transfer.headers.get();
    if (!headers) return nullptr;
    if (exchange.body) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body->size()));
        // curl does not copy these bytes; they stay in the transfer's exchange. Setting them also
        // makes the request a POST.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, exchange.body->data());
        // "Expect:" sends no such field: no 100-continue round trip before a large body.
        if (!curl_slist_append(headers, "Content-Type: application/json") || !curl_slist_append(headers, "Expect:"))
            return nullptr;
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (exchange.method == "POST" && !exchange.body) {
        // Without a size curl would read the body from standard input.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    } else if (exchange.method != "POST" && (exchange.method != "GET" || exchange.body)) {
        // Only methods curl would not pick by itself are named: DELETE, or a GET with a body. A
        // POST is left out because a custom method would be repeated after redirects where curl
        // otherwise changes to GET.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
    }
    return easy;
}

void AccountSession::finish(Transfer& transfer, CURLcode result) {
    // Has to come before received is moved into the answer, or its size would be lost and the
    // shared allowance would shrink for good.
    buffered_ -= transfer.received.size();
    AccountAnswer answer;
    CURL* easy = transfer.easy.get();
    if (result != CURLE_OK || !easy) {
        answer.transfer = transfer.tooLarge ? CURLE_FILESIZE_EXCEEDED : result;
        if (easy) curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &answer.osErrno);
    } else {
        // An HTTP error such as 500 still arrives here as CURLE_OK, with its status and body
        // passed on.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
        answer.body = std::move(transfer.received);
    }
    // Written before the completion, so a reply the page sees is already on disk.
    if (transfer.setCookies) saveJar();
    // The handle goes first because it still points at the header list.
    transfer.easy.reset();
    transfer.headers.reset();
    transfer.done(std::move(answer));
}

}  // namespace kiv
