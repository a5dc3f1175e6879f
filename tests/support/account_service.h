/*
 * Answers HTTP on a pool of worker threads and keeps the account state in memory. A dispatched
 * request goes through handle(), which records it and passes it to the override if one is set,
 * otherwise to serve(), which picks the endpoint by method and path. Sign-in issues a token that
 * later requests bring back in the Cookie header, where signedIn() looks it up. Tests read the
 * state through accessors that copy it under mutex_, the lock serve() also runs under.
 */
#pragma once
// A stand-in for the 澜庭百科 account service on a loopback port (cpp-httplib): one user, an
// HttpOnly sign-in cookie set on sign-in and expired on sign-out, every endpoint answered in the
// service's form, and a record of every request as it arrived. Users of this header link
// cpp-httplib.
#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv::test {

struct ServiceRequest {
    std::string method;
    std::string path;    // without the query
    std::string target;  // as it arrived on the wire
    httplib::Headers headers;
    std::string body;
    std::map<std::string, std::string> query;  // decoded

    bool has(const std::string& name) const { return headers.count(name) > 0; }
    // A missing header gives "<absent>", so a test can tell it from one that was sent empty.
    std::string header(const std::string& name) const {
        auto found = headers.find(name);
        return found == headers.end() ? std::string("<absent>") : found->second;
    }
    // An unparsable body yields a discarded value instead of an exception; that value is not an
    // object, so serve() reads its fields as empty.
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

class StandInAccountService {
public:
    static constexpr const char* kSessionCookie = "lj_session";
    static constexpr const char* kLanguageCookie = "lj_lang";  // readable by pages
    static constexpr const char* kResetCode = "246810";

    using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

    // keepAlive: connections stay open between requests, as a real service keeps them.
    explicit StandInAccountService(bool keepAlive = false, const std::string& host = "127.0.0.1") : host_(host) {
        server_.new_task_queue = [] { return new httplib::ThreadPool(8); };
        // The head and the body go out in separate writes; without this the second waits for
        // the client's delayed acknowledgement.
        server_.set_tcp_nodelay(true);
        // Otherwise stop() would wait out idle keep-alive connections.
        if (!keepAlive) server_.set_keep_alive_max_count(1);
        // One handler takes every path, so unknown ones still reach serve() and get the service's
        // JSON 404.
        auto dispatch = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
        server_.Get(".*", dispatch);
        server_.Post(".*", dispatch);
        server_.Delete(".*", dispatch);
        server_.Put(".*", dispatch);
        // The port is fixed before the thread starts, so port() and url() need no lock. The wait
        // for is_running() below matters too: stop() does nothing on a server that is not running
        // yet, and the join would then hang.
        port_ = server_.bind_to_any_port(host_);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~StandInAccountService() { stop(); }
    StandInAccountService(const StandInAccountService&) = delete;
    StandInAccountService& operator=(const StandInAccountService&) = delete;

    // A test may call this early; the destructor's second call then finds no joinable thread.
    void stop() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    int port() const { return port_; }
    std::string url(const std::string& path = "") const {
        return "http://" + host_ + ":" + std::to_string(port_) + path;
    }

    std::string password() const {
        std::lock_guard lock(mutex_);
        return password_;
    }
    nlohmann::json user() const {
        std::lock_guard lock(mutex_);
        return user_;
    }
    // The sign-in cookie's value of the newest session, "" before the first sign-in.
    std::string lastToken() const {
        std::lock_guard lock(mutex_);
        return lastToken_;
    }
    bool hasSession() const {
        std::lock_guard lock(mutex_);
        return !sessions_.empty();
    }

    std::vector<ServiceRequest> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    ServiceRequest last() const {
        std::lock_guard lock(mutex_);
        return seen_.empty() ? ServiceRequest{"<none>"} : seen_.back();
    }

    // Every request is answered by `answer` instead of the service while it is set.
    void answerWith(Answer answer) {
        // Applies to requests that reach handle() from now on, which are still recorded. An empty
        // Answer brings the service back.
        std::lock_guard lock(mutex_);
        override_ = std::move(answer);
    }

private:
    // Walks the header pair by pair and matches the name only at the start of a pair. In "a=1;
    // lj_session=tok-1-Zq8" the first pair ends at 3 without a match; the second starts at 5, past
    // the space, and ends at 25, so the 9 characters from 16 give tok-1-Zq8. An absent cookie
    // gives "".
    static std::string cookieIn(const httplib::Request& req, const std::string& name) {
        std::string header = req.get_header_value("Cookie");
        std::string key = name + "=";
        for (size_t at = 0; at < header.size();) {
            size_t end = header.find(';', at);
            if (end == std::string::npos) end = header.size();
            size_t start = header.find_first_not_of(' ', at);
            // start is npos when only spaces are left, so the test against end also keeps
            // compare() in range.
            if (start < end && header.compare(start, key.size(), key) == 0)
                return header.substr(start + key.size(), end - start - key.size());
            at = end + 1;
        }
        return "";
    }

    static void answerJson(httplib::Response& res, int status, const nlohmann::json& body) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }

    // With mutex_ held.
    bool signedIn(const httplib::Request& req) const { return sessions_.count(cookieIn(req, kSessionCookie)) > 0; }

    // With mutex_ held.
    void signIn(httplib::Response& res) {
        // The counter makes each token new: tok-1-Zq8, then tok-2-Zq8. Earlier ones stay in
        // sessions_, so several clients can be signed in at once.
        lastToken_ = "tok-" + std::to_string(++tokens_) + "-Zq8";
        sessions_.insert(lastToken_);
        // set_header() adds rather than replaces, so both cookies go out.
        res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + lastToken_ + "; Path=/; Max-Age=86400; HttpOnly");
        res.set_header("Set-Cookie", std::string(kLanguageCookie) + "=zh-CN; Path=/; Max-Age=86400");
        answerJson(res, 200, {{"user", user_}});
    }

    // With mutex_ held. Ends only the caller's session; an unknown or missing cookie erases
    // nothing, and the expiring cookie is sent either way. lastToken_ keeps its value.
    void signOut(const httplib::Request& req, httplib::Response& res) {
        sessions_.erase(cookieIn(req, kSessionCookie));
        res.set_header("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; Max-Age=0");
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        ServiceRequest seen{req.method, req.path, req.target, req.headers, req.body, {}};
        for (const auto& [name, value] : req.params) seen.query[name] = value;
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            // Recorded before it is answered, so a client that has its response can count on
            // finding the request in seen().
            seen_.push_back(seen);
            // Copied so that the answer runs without the lock: it may block, or call the
            // accessors, without deadlocking on mutex_.
            answer = override_;
        }
        if (answer) {
            answer(req, res);
            return;
        }
        std::lock_guard lock(mutex_);
        serve(req, seen.json(), res);
    }

    // The service itself, with mutex_ held.
    void serve(const httplib::Request& req, const nlohmann::json& body, httplib::Response& res) {
        const std::string route = req.method + " " + req.path;
        // A missing key, a value that is not a string and a body that is not an object all read as
        // "", so {"idf":7} looks up an empty name rather than throwing.
        auto text = [&body](const char* key) {
            auto found = body.is_object() ? body.find(key) : body.end();
            return body.is_object() && found != body.end() && found->is_string() ? found->get<std::string>() : "";
        };
        const nlohmann::json refused = {{"error", "请先登录"}, {"code", "E_AUTH"}};
        if (route == "POST /api/auth/login") {
            std::string idf = text("idf");
            bool known = idf == user_["name"] || idf == user_["email"];
            if (known && text("pass") == password_)
                signIn(res);
            else
                answerJson(res, 401, {{"error", "用户名或密码错误"}, {"code", "E_AUTH"}});
        } else if (route == "POST /api/auth/register") {
            if (text("name").empty()) return answerJson(res, 400, {{"error", "请填写用户名"}, {"code", "E_INPUT"}});
            // There is one user at a time: registering replaces it together with the password.
            user_ = {{"id", 8}, {"name", text("name")}, {"email", text("email")}};
            password_ = text("pass");
            signIn(res);
        } else if (route == "POST /api/auth/findask") {
            answerJson(res, 200, {{"ok", true}, {"msg", "如果该邮箱已注册，验证码已发送"}});
        } else if (route == "POST /api/auth/findcheck") {
            // Both the address and the code must match before the password changes; success also
            // signs the caller in.
            if (text("email") != user_["email"] || text("code") != kResetCode)
                return answerJson(res, 400, {{"error", "验证码不对"}, {"code", "E_CODE"}});
            password_ = text("newpass");
            signIn(res);
        } else if (route == "POST /api/auth/logout") {
            signOut(req, res);
            answerJson(res, 200, {{"ok", true}});
        } else if (route == "GET /api/auth/me") {
            // A signed-out caller gets 200 with a null user here, not the 401 of the guarded
            // endpoints.
            answerJson(res, 200, {{"user", signedIn(req) ? user_ : nlohmann::json(nullptr)}});
        } else if (route == "DELETE /api/auth/me") {
            if (!signedIn(req)) return answerJson(res, 401, refused);
            signOut(req, res);
            answerJson(res, 200, {{"ok", true}, {"deleted", user_["name"]}});
        } else if (route == "GET /api/auth/export") {
            if (!signedIn(req)) return answerJson(res, 401, refused);
            answerJson(res, 200, {{"user", user_}, {"shelf", shelf_}, {"exported_at", "2024-05-01T08:00:00Z"},
                                  {"format", "lanting-export-1"}});
        } else if (route == "GET /api/shelf") {
            if (!signedIn(req)) return answerJson(res, 401, refused);
            answerJson(res, 200, {{"items", shelf_}});
        } else if (route == "POST /api/shelf") {
            if (!signedIn(req)) return answerJson(res, 401, refused);
            // Anything but an array under "add" is ignored and still gets the empty 204.
            if (body.contains("add") && body["add"].is_array())
                for (const auto& item : body["add"]) shelf_.push_back(item);
            res.status = 204;
        } else if (route == "GET /api/rec") {
            // Parameters are echoed as strings: size=20 comes back as "20", a missing one as "".
            answerJson(res, 200, {{"w", req.get_param_value("w")}, {"size", req.get_param_value("size")}, {"items", nlohmann::json::array()}});
        } else {
            answerJson(res, 404, {{"error", "没有这个接口"}, {"code", "E_NOT_FOUND"}});
        }
    }

    const std::string host_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;

    // Guards the members below, which worker threads and test threads both touch.
    mutable std::mutex mutex_;
    std::vector<ServiceRequest> seen_;
    Answer override_;
    nlohmann::json user_ = {{"id", 7}, {"name", "reader"}, {"email", "reader@lan.example"}};
    std::string password_ = "s3cret-pw";
    nlohmann::json shelf_ = nlohmann::json::array({{{"id", "b1"}, {"title", "红楼梦"}}});
    std::set<std::string> sessions_;
    std::string lastToken_;
    int tokens_ = 0;
};

}  // namespace kiv::test
