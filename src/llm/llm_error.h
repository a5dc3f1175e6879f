#pragma once
// Why a model server could not be handed out; the text is what the page shows.
#include <stdexcept>
#include <string>

namespace kiv {

class LlmError : public std::runtime_error {
public:
    enum class Kind {
        missing,  // no server program or no installed model
        timeout,  // no free port, not healthy in time, or a parallel start did not finish in time
        failed,   // the server process could not be launched
    };
    LlmError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace kiv
