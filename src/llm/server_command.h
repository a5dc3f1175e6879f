#pragma once
// The llama-server command line: fixed options, a thread count that leaves the machine room.
#include <string>
#include <vector>

namespace kiv::llm {

// Processors this process may run on.
int activeProcessorCount();
// 2 on three processors or fewer, else half of them, at most 6.
int serverThreadCount(int processors);

// Everything after the program: the model, the address, the layers offloaded, the threads, and
// the slot's own options (embedding with CLS pooling and a 512-token context, or a 3072-token
// chat context).
std::vector<std::string> serverArguments(const std::string& modelPath, int port, bool embed, int threads);

}  // namespace kiv::llm
