#pragma once
// What the model manager needs to know about a launched llama-server process.
#include <sys/types.h>

namespace kiv {

class ServerProcess {
public:
    virtual ~ServerProcess() = default;
    virtual pid_t pid() const = 0;
    // False once the process has ended (or was never started).
    virtual bool isRunning() const = 0;
};

}  // namespace kiv
