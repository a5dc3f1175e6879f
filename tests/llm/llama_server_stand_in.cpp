// A stand-in for llama-server, for the tests and benchmarks of the local model service. It takes
// exactly the options the shell passes (any other argument is refused, as is a missing model
// file), listens on the given host and port, answers "/health" 503 while it "loads" and 200
// after, and serves a minimal "/v1/models" and "/v1/chat/completions" with the CORS headers the
// real server sends, so a page on another local port can talk to it.
//
// Its behaviour is read from the model file, one key=value a line (other lines are ignored):
//   boot_ms=N        503 on every route for N ms after the start, then ready; -1: never ready
//   exit_after_ms=N  ends on its own (exit status 3) N ms after the start
//   on_term=exit     SIGTERM ends it with status 0 (the default)
//   on_term=ignore   SIGTERM is logged and ignored
//   on_term=wait:P   SIGTERM is logged, the server ends once the file P exists
// Everything it reports goes to standard output, which the shell sends to its server log.
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

void say(const std::string& line) {
    std::string text = "stand-in: " + line + "\n";
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

[[noreturn]] void refuse(const std::string& why) {
    say("error: " + why);
    std::_Exit(1);
}

std::optional<long> integer(const std::string& text) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

struct CommandLine {
    std::string model;
    std::string host = "127.0.0.1";
    int port = 8080;
    bool embeddings = false;
};

long integerOption(const std::string& option, const std::string& value, long min, long max) {
    auto number = integer(value);
    if (!number || *number < min || *number > max) refuse("invalid value for " + option + ": '" + value + "'");
    return *number;
}

CommandLine parse(int argc, char** argv) {
    CommandLine line;
    static const std::set<std::string> poolings = {"none", "mean", "cls", "last", "rank"};
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) refuse("option " + option + " needs a value");
            return argv[++i];
        };
        if (option == "-m") line.model = value();
        else if (option == "--host") line.host = value();
        else if (option == "--port") line.port = static_cast<int>(integerOption(option, value(), 1, 65535));
        else if (option == "-c") integerOption(option, value(), 0, 1 << 24);
        else if (option == "-t") integerOption(option, value(), 1, 1024);
        else if (option == "-ngl") integerOption(option, value(), 0, 100000);
        else if (option == "--no-warmup") continue;
        else if (option == "--embeddings") line.embeddings = true;
        else if (option == "--pooling") {
            std::string pooling = value();
            if (!poolings.contains(pooling)) refuse("invalid value for --pooling: '" + pooling + "'");
        } else refuse("invalid argument: " + option);
    }
    if (line.model.empty()) refuse("no model given (-m)");
    struct stat st {};
    if (::stat(line.model.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(line.model.c_str(), R_OK) != 0)
        refuse("failed to load model '" + line.model + "'");
    return line;
}

struct Behaviour {
    long bootMs = 0;
    std::optional<long> exitAfterMs;
    std::string onTerm = "exit";
};

Behaviour readBehaviour(const std::string& modelFile) {
    Behaviour b;
    std::ifstream in(modelFile);
    std::string text;
    while (std::getline(in, text)) {
        auto eq = text.find('=');
        if (eq == std::string::npos) continue;
        std::string key = text.substr(0, eq), value = text.substr(eq + 1);
        if (key == "boot_ms") b.bootMs = integer(value).value_or(0);
        else if (key == "exit_after_ms") b.exitAfterMs = integer(value);
        else if (key == "on_term") b.onTerm = value;
    }
    return b;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// SIGTERM is taken from a thread of its own, so what it does can wait and log.
void handleTerm(const Behaviour& behaviour) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    for (;;) {
        int signo = 0;
        if (sigwait(&term, &signo) != 0) continue;
        if (behaviour.onTerm == "ignore") {
            say("SIGTERM ignored");
            continue;
        }
        if (behaviour.onTerm.starts_with("wait:")) {
            std::string release = behaviour.onTerm.substr(5);
            say("SIGTERM, waiting for " + release);
            while (!exists(release)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        say("SIGTERM, exiting");
        std::_Exit(0);
    }
}

json errorBody(int code, const std::string& message, const std::string& type) {
    return {{"error", {{"code", code}, {"message", message}, {"type", type}}}};
}

void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

std::string lastUserMessage(const json& messages) {
    std::string last;
    for (const json& m : messages)
        if (m.is_object() && m.value("role", "") == "user" && m.contains("content") && m["content"].is_string())
            last = m["content"].get<std::string>();
    return last;
}

}  // namespace

int main(int argc, char** argv) {
    // Blocked before any thread starts, so only the SIGTERM thread ever takes it.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);

    std::string joined;
    for (int i = 0; i < argc; ++i) {
        if (i) joined += ' ';
        joined += argv[i];
    }
    say("pid " + std::to_string(::getpid()) + " argv: " + joined);

    CommandLine line = parse(argc, argv);
    Behaviour behaviour = readBehaviour(line.model);
    const auto started = Clock::now();
    auto ready = [&] {
        return behaviour.bootMs >= 0 && Clock::now() - started >= std::chrono::milliseconds(behaviour.bootMs);
    };

    std::thread(handleTerm, behaviour).detach();
    if (behaviour.exitAfterMs) {
        std::thread([ms = *behaviour.exitAfterMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            say("exiting on its own");
            std::_Exit(3);
        }).detach();
    }

    httplib::Server server;
    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "OPTIONS" || ready()) return httplib::Server::HandlerResponse::Unhandled;
        sendJson(res, 503, errorBody(503, "Loading model", "unavailable_error"));
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.has_header("Origin")) res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
    });
    server.Options(".*", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
        res.set_header("Access-Control-Allow-Headers", req.get_header_value("Access-Control-Request-Headers"));
        res.status = 204;
    });
    server.Get("/health", [](const httplib::Request&, httplib::Response& res) { sendJson(res, 200, {{"status", "ok"}}); });
    server.Get("/v1/models", [&](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 200,
                 {{"object", "list"},
                  {"data", json::array({{{"id", line.model}, {"object", "model"}, {"created", 0}, {"owned_by", "llamacpp"}}})}});
    });
    server.Post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
        json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) {
            sendJson(res, 400, errorBody(400, "'messages' is required", "invalid_request_error"));
            return;
        }
        std::string answer = "回声：" + lastUserMessage(body["messages"]);
        sendJson(res, 200,
                 {{"id", "chatcmpl-stand-in"},
                  {"object", "chat.completion"},
                  {"created", 0},
                  {"model", body.value("model", line.model)},
                  {"choices", json::array({{{"index", 0},
                                            {"message", {{"role", "assistant"}, {"content", answer}}},
                                            {"finish_reason", "stop"}}})},
                  {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}}}});
    });

    if (!server.bind_to_port(line.host, line.port))
        refuse("couldn't bind HTTP server socket, hostname: " + line.host + ", port: " + std::to_string(line.port));
    say("listening on " + line.host + ":" + std::to_string(line.port) + (line.embeddings ? " (embeddings)" : ""));
    server.listen_after_bind();
    return 0;
}
