// The stand-in holds the shell to llama-server's command line: anything else is refused. What it
// answers is what the kernel's e2e runs rely on: deterministic vectors (near for texts that share
// words) and chat answers streamed as llama-server streams them.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cmath>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/process.h"
#include "support/test_support.h"

namespace kiv {
namespace {

TEST(LlamaServerStandInTest, RefusesCommandLinesTheRealServerWouldNot) {
    test::TempDir dir;
    const std::string model = dir.write("m.gguf", "GGUF");
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        std::string error;
    };
    // The rows cover a missing model, a path that does not exist, a directory in place of a file,
    // unknown options, a last option without its value, and values out of range, such as port
    // 70000, which is above 65535.
    const Case cases[] = {
        {{"--host", "127.0.0.1", "--port", "49399"}, "no model given (-m)"},
        {{"-m", dir.file("missing.gguf")}, "failed to load model '" + dir.file("missing.gguf") + "'"},
        {{"-m", dir.path()}, "failed to load model '" + dir.path() + "'"},
        {{"-m", model, "--ctx", "512"}, "invalid argument: --ctx"},
        {{"-m", model, "--port", "http"}, "invalid value for --port: 'http'"},
        {{"-m", model, "--port", "70000"}, "invalid value for --port: '70000'"},
        {{"-m", model, "-t", "0"}, "invalid value for -t: '0'"},
        {{"-m", model, "-c", "-1"}, "invalid value for -c: '-1'"},
        {{"-m", model, "--pooling", "avg"}, "invalid value for --pooling: 'avg'"},
        {{"-m", model, "-ngl"}, "option -ngl needs a value"},
        {{"-m", model, "extra"}, "invalid argument: extra"},
    };
    for (const Case& c : cases) {
        Process::Options options;
        options.program = LLAMA_SERVER_STAND_IN;
        options.arguments = c.args;
        options.stdoutTo = Process::Output::pipe();
        auto started = Process::start(options);
        ASSERT_TRUE(started.process) << started.errorText();
        auto result = started.process->collect();
        EXPECT_EQ(result.status, (ExitStatus{ExitStatus::Reason::Exit, 1})) << c.error;
        // The line break belongs to the searched text, so a message that merely begins with the
        // expected words does not pass.
        EXPECT_NE(result.out.find("stand-in: error: " + c.error + "\n"), std::string::npos) << result.out;
    }
}

// A running stand-in on a free port, stopped at the end.
class RunningStandIn {
public:
    // Returns once /health answers 200 and throws otherwise, so a constructed object is ready for
    // requests. The port is picked first because the command line and every client need it.
    RunningStandIn(const std::string& model, std::vector<std::string> extra) : port_(test::freeLoopbackPort()) {
        Process::Options options;
        options.program = LLAMA_SERVER_STAND_IN;
        options.arguments = {"-m", model, "--port", std::to_string(port_)};
        options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
        auto started = Process::start(options);
        if (!started.process) throw std::runtime_error(started.errorText());
        // Ownership moves to the member before the polling starts, so the process has an owner if
        // the constructor throws below.
        process_ = std::move(started.process);
        httplib::Client client("127.0.0.1", port_);
        // The pauses add up to 4 seconds (200 times 20 ms). While nothing listens yet, the client
        // returns an empty result, which counts as not ready.
        for (int i = 0; i < 200; ++i) {
            if (auto health = client.Get("/health"); health && health->status == 200) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        throw std::runtime_error("the stand-in did not come up");
    }
    ~RunningStandIn() { process_->stop(std::chrono::seconds(3)); }
    httplib::Client client() const { return httplib::Client("127.0.0.1", port_); }

private:
    uint16_t port_;
    std::unique_ptr<Process> process_;
};

using nlohmann::json;

TEST(LlamaServerStandInTest, EmbedsDeterministicallyOnlyWhenStartedForEmbeddings) {
    test::TempDir dir;
    const std::string model = dir.write("m.gguf", "GGUF\n");
    RunningStandIn server(model, {"--embeddings", "--pooling", "cls"});
    auto client = server.client();
    auto embed = [&](const json& input) {
        auto answer = client.Post("/v1/embeddings", json{{"input", input}}.dump(), "application/json");
        EXPECT_TRUE(answer);
        // A missing answer becomes status 0, so the caller's check fails without a null result
        // being read. EXPECT is used above because ASSERT cannot return from a lambda that has a
        // value to give.
        return answer ? std::make_pair(answer->status, json::parse(answer->body)) : std::make_pair(0, json());
    };
    // The first and third texts are the same, which lets one request show that equal input gives
    // equal vectors.
    auto [status, body] = embed({"白鹤名叫雪衣", "山间的雾气慢慢散开", "白鹤名叫雪衣"});
    ASSERT_EQ(status, 200) << body.dump();
    ASSERT_EQ(body["data"].size(), 3u);
    std::vector<std::vector<float>> vectors;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(body["data"][i]["index"], i);
        vectors.push_back(body["data"][i]["embedding"].get<std::vector<float>>());
        ASSERT_EQ(vectors.back().size(), 768u);
    }
    auto dot = [](const std::vector<float>& a, const std::vector<float>& b) {
        double sum = 0;
        for (size_t i = 0; i < a.size(); ++i) sum += static_cast<double>(a[i]) * b[i];
        return sum;
    };
    // A product of 1 with itself means unit length, so the products below can be compared as
    // cosine similarities.
    EXPECT_NEAR(dot(vectors[0], vectors[0]), 1.0, 1e-5);
    EXPECT_EQ(vectors[0], vectors[2]);
    auto [_, question] = embed("白鹤叫什么名字");
    auto asked = question["data"][0]["embedding"].get<std::vector<float>>();
    // The question shares characters such as 白鹤 with the first text and none with the second, so
    // it must lie clearly nearer to the first.
    EXPECT_GT(dot(asked, vectors[0]), dot(asked, vectors[1]) + 0.1);
    // The total is 27. It fits one token per character plus two per text: 6 + 2 for each of the
    // two equal texts and 9 + 2 for the other.
    EXPECT_EQ(body["usage"]["prompt_tokens"], 2 * 8 + 11);

    // As the real server: an input past its batch is refused, and so is a missing input.
    EXPECT_EQ(embed(std::string(1800, 'a')).first, 200);
    // 600 of these three-byte characters make 1800 bytes, the same size as the ASCII text just
    // accepted, so byte length is not what decides.
    std::string longText;
    for (int i = 0; i < 600; ++i) longText += "山";
    EXPECT_EQ(embed(longText).first, 500);
    // An empty list counts as a missing input and gives 400, not an empty result.
    EXPECT_EQ(embed(json::array()).first, 400);

    // The same model without --embeddings refuses the route with 501, so the flag decides and not
    // the file.
    RunningStandIn chatOnly(model, {});
    auto other = chatOnly.client().Post("/v1/embeddings", R"({"input":"山"})", "application/json");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 501);
}

TEST(LlamaServerStandInTest, StreamsTheChatAnswerAsServerSentEvents) {
    test::TempDir dir;
    RunningStandIn server(dir.write("m.gguf", "GGUF\nstream_chunk=3\nstream_ms=0\n"), {});
    auto client = server.client();
    auto answer = client.Post("/v1/chat/completions",
                              json{{"stream", true}, {"messages", {{{"role", "user"}, {"content", "白鹤名叫雪衣"}}}}}.dump(),
                              "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/event-stream");
    std::string text;
    int pieces = 0;
    bool stopped = false;
    size_t at = 0;
    std::string last;
    // Each event runs from "data: " to a blank line. The 6 skipped below is the length of that
    // prefix, and the search goes on from the end of the event.
    while ((at = answer->body.find("data: ", at)) != std::string::npos) {
        size_t end = answer->body.find("\n\n", at);
        ASSERT_NE(end, std::string::npos);
        last = answer->body.substr(at + 6, end - at - 6);
        at = end;
        // The closing marker is not JSON, so the loop must leave before parsing it.
        if (last == "[DONE]") break;
        json event = json::parse(last);
        const json& choice = event["choices"][0];
        // An event may carry no content or a null one, and such an event must not count as a
        // piece.
        if (choice["delta"].contains("content") && choice["delta"]["content"].is_string()) {
            text += choice["delta"]["content"].get<std::string>();
            ++pieces;
        }
        // The flag is overwritten by every event, so it ends up true only if the last one before
        // [DONE] carries the stop reason.
        stopped = choice["finish_reason"] == "stop";
    }
    EXPECT_EQ(text, "回声：白鹤名叫雪衣");
    // The answer has 9 characters, 3 of prefix and 6 of message, and stream_chunk=3 cuts it into 3
    // pieces.
    EXPECT_EQ(pieces, 3);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(last, "[DONE]");
}

TEST(LlamaServerStandInTest, AnswersAPreflightAsLlamaServerDoes) {
    test::TempDir dir;
    RunningStandIn server(dir.write("m.gguf", "GGUF\n"), {});
    auto client = server.client();
    httplib::Headers headers = {{"Origin", "http://127.0.0.1:49597"}, {"Access-Control-Request-Method", "POST"},
                                {"Access-Control-Request-Headers", "content-type"}};
    auto answer = client.Options("/v1/chat/completions", headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The origin is echoed rather than answered with a wildcard, because browsers reject a
    // wildcard origin when credentials are allowed.
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "http://127.0.0.1:49597");
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Headers"), "*");
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Methods"), "GET, POST");
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Credentials"), "true");
}

}  // namespace
}  // namespace kiv
