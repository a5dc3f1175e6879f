#pragma once
// Asking a model server on 127.0.0.1 whether it has loaded its model ("/health" answers 200).
#include <chrono>

#include "common/curl_handles.h"

namespace kiv::llm {

class HealthProbe {
public:
    HealthProbe(int port, std::chrono::milliseconds requestTimeout);
    // One GET; true only for an HTTP 200. Blocks for at most the request time-out.
    bool healthy();

private:
    CurlEasy easy_;
};

}  // namespace kiv::llm
