// A stand-in for llama-server, for the tests and benchmarks of the local model service. It takes
// exactly the options the shell passes (any other argument is refused, as is a missing model
// file), listens on the given host and port, answers "/health" 503 while it "loads" and 200
// after, and serves a minimal "/v1/models", "/v1/chat/completions" (whole, or streamed as
// server-sent events when asked) and "/v1/embeddings" (only when started with --embeddings)
// with the CORS headers the real server sends, so a page on another local port can talk to it.
// Chat answers quote what they were given: "回声：" and the last user message. Embeddings are
// deterministic: each character and each pair of neighbouring characters (Latin words as one)
// adds to a dimension picked by its hash, and the vector is scaled to length 1, so texts that
// share words are near.
//
// Its behaviour is read from the model file, one key=value a line (other lines are ignored):
//   boot_ms=N        503 on every route for N ms after the start, then ready; -1: never ready
//   exit_after_ms=N  ends on its own (exit status 3) N ms after the start
//   on_term=exit     SIGTERM ends it with status 0 (the default)
//   on_term=ignore   SIGTERM is logged and ignored
//   on_term=wait:P   SIGTERM is logged, the server ends once the file P exists
//   embed_us_per_token=N  each embedding request takes N µs per input token (the model's work)
//   embed_dim=N      length of the vectors (768)
//   stream_chunk=N   characters per streamed chunk (6)
//   stream_ms=N      pause before each streamed chunk (5)
//   first_token_ms=N pause before the first chunk, or before a whole answer (0)
// Everything it reports goes to standard output, which the shell sends to its server log.
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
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
    long embedUsPerToken = 0;
    long embedDim = 768;
    long streamChunk = 6;
    long streamMs = 5;
    long firstTokenMs = 0;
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
        else if (key == "embed_us_per_token") b.embedUsPerToken = std::max(0L, integer(value).value_or(0));
        else if (key == "embed_dim") b.embedDim = std::clamp(integer(value).value_or(768), 8L, 4096L);
        else if (key == "stream_chunk") b.streamChunk = std::max(1L, integer(value).value_or(6));
        else if (key == "stream_ms") b.streamMs = std::max(0L, integer(value).value_or(5));
        else if (key == "first_token_ms") b.firstTokenMs = std::max(0L, integer(value).value_or(0));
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

// The text as code points (invalid bytes stand for themselves).
std::vector<char32_t> codePoints(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        int length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 1;
        if (i + length > text.size()) length = 1;
        char32_t cp = length == 1 ? byte : byte & (0x7f >> length);
        for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        out.push_back(cp);
        i += length;
    }
    return out;
}

bool isWordChar(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isBlank(char32_t c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == 0x3000;
}

// The tokens of a text as a BERT-style tokenizer roughly makes them: a Latin word per four
// letters, every other character alone.
std::vector<std::u32string> tokensOf(const std::string& text) {
    std::vector<std::u32string> tokens;
    std::u32string word;
    auto endWord = [&] {
        for (size_t at = 0; at < word.size(); at += 4) tokens.push_back(word.substr(at, 4));
        word.clear();
    };
    for (char32_t c : codePoints(text)) {
        if (isWordChar(c)) {
            word += static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            continue;
        }
        endWord();
        if (!isBlank(c)) tokens.emplace_back(1, c);
    }
    endWord();
    return tokens;
}

uint64_t fnv(const std::u32string& text, uint64_t seed) {
    uint64_t hash = 1469598103934665603ULL ^ seed;
    for (char32_t c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::vector<float> embeddingOf(const std::vector<std::u32string>& tokens, long dim) {
    std::vector<float> vector(static_cast<size_t>(dim), 0.0f);
    auto add = [&](const std::u32string& feature, float weight) {
        uint64_t hash = fnv(feature, 0);
        vector[hash % static_cast<uint64_t>(dim)] += (hash >> 63) ? weight : -weight;
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        add(tokens[i], 1.0f);
        if (i + 1 < tokens.size()) add(tokens[i] + U"\x1f" + tokens[i + 1], 1.0f);
    }
    double norm = 0;
    for (float v : vector) norm += static_cast<double>(v) * v;
    if (norm > 0)
        for (float& v : vector) v = static_cast<float>(v / std::sqrt(norm));
    return vector;
}

// Cuts a text into pieces of `size` code points, never inside a UTF-8 sequence.
std::vector<std::string> piecesOf(const std::string& text, long size) {
    std::vector<std::string> pieces;
    std::string piece;
    long count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        piece += text[i];
        bool ends = i + 1 == text.size() || (static_cast<unsigned char>(text[i + 1]) & 0xc0) != 0x80;
        if (ends && ++count == size) {
            pieces.push_back(std::move(piece));
            piece.clear();
            count = 0;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

// The physical batch the shell's embedding server runs with (its context of 512): a longer
// input is refused as the real server refuses it.
constexpr size_t kMaxInputTokens = 512;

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
    // As llama-server: the request's origin is allowed on every answer, and a preflight is
    // answered with a wildcard for the headers (which browsers honour for requests without
    // credentials only) and credentials allowed.
    server.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.has_header("Origin")) res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
    });
    server.Options(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Access-Control-Allow-Credentials", "true");
        res.set_header("Access-Control-Allow-Methods", "GET, POST");
        res.set_header("Access-Control-Allow-Headers", "*");
        res.set_content("", "text/html");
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
        std::string model = body.value("model", line.model);
        long firstMs = behaviour.firstTokenMs;
        if (!body.value("stream", false)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(firstMs));
            sendJson(res, 200,
                     {{"id", "chatcmpl-stand-in"},
                      {"object", "chat.completion"},
                      {"created", 0},
                      {"model", model},
                      {"choices", json::array({{{"index", 0},
                                                {"message", {{"role", "assistant"}, {"content", answer}}},
                                                {"finish_reason", "stop"}}})},
                      {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}}}});
            return;
        }
        // Streamed as llama-server streams: one "data:" event per chunk, the role first, the
        // finish reason last, then [DONE].
        auto chunk = [model](const json& delta, const json& finish) {
            json event = {{"id", "chatcmpl-stand-in"}, {"object", "chat.completion.chunk"}, {"created", 0},
                          {"model", model},
                          {"choices", json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}};
            return "data: " + event.dump() + "\n\n";
        };
        std::vector<std::string> events = {chunk({{"role", "assistant"}, {"content", nullptr}}, nullptr)};
        for (std::string& piece : piecesOf(answer, behaviour.streamChunk)) events.push_back(chunk({{"content", piece}}, nullptr));
        events.push_back(chunk(json::object(), "stop"));
        events.push_back("data: [DONE]\n\n");
        say("chat streamed " + std::to_string(events.size() - 3) + " chunks");
        res.set_chunked_content_provider("text/event-stream",
            [events, firstMs, pauseMs = behaviour.streamMs, next = size_t{0}](size_t, httplib::DataSink& sink) mutable {
                if (next == events.size()) {
                    sink.done();
                    return true;
                }
                long pause = next == 1 ? firstMs : next > 1 && next + 2 < events.size() ? pauseMs : 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                const std::string& event = events[next++];
                return sink.write(event.data(), event.size());
            });
    });
    server.Post("/v1/embeddings", [&](const httplib::Request& req, httplib::Response& res) {
        if (!line.embeddings) {
            sendJson(res, 501, errorBody(501, "This server does not support embeddings. Start it with `--embeddings`",
                                         "not_supported_error"));
            return;
        }
        json body = json::parse(req.body, nullptr, false);
        json input = body.is_object() ? body.value("input", json()) : json();
        if (input.is_string()) input = json::array({input});
        if (!input.is_array() || input.empty()) {
            sendJson(res, 400, errorBody(400, "\"input\" must be a string or an array of strings", "invalid_request_error"));
            return;
        }
        json data = json::array();
        size_t total = 0;
        for (size_t i = 0; i < input.size(); ++i) {
            if (!input[i].is_string()) {
                sendJson(res, 400, errorBody(400, "\"input\" must be a string or an array of strings", "invalid_request_error"));
                return;
            }
            auto tokens = tokensOf(input[i].get<std::string>());
            if (tokens.size() + 2 > kMaxInputTokens) {
                sendJson(res, 500, errorBody(500, "input is too large to process. increase the physical batch size",
                                             "server_error"));
                return;
            }
            total += tokens.size() + 2;
            data.push_back({{"object", "embedding"}, {"index", i}, {"embedding", embeddingOf(tokens, behaviour.embedDim)}});
        }
        std::this_thread::sleep_for(std::chrono::microseconds(behaviour.embedUsPerToken * static_cast<long>(total)));
        say("embedded " + std::to_string(input.size()) + " inputs, " + std::to_string(total) + " tokens");
        sendJson(res, 200,
                 {{"model", body.value("model", line.model)},
                  {"object", "list"},
                  {"usage", {{"prompt_tokens", total}, {"total_tokens", total}}},
                  {"data", data}});
    });

    if (!server.bind_to_port(line.host, line.port))
        refuse("couldn't bind HTTP server socket, hostname: " + line.host + ", port: " + std::to_string(line.port));
    say("listening on " + line.host + ":" + std::to_string(line.port) + (line.embeddings ? " (embeddings)" : ""));
    server.listen_after_bind();
    return 0;
}
