// The stand-in holds the shell to llama-server's command line: anything else is refused.
#include <gtest/gtest.h>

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
        EXPECT_NE(result.out.find("stand-in: error: " + c.error + "\n"), std::string::npos) << result.out;
    }
}

}  // namespace
}  // namespace kiv
