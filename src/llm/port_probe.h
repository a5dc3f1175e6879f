#pragma once
// Finding a local port nobody listens on.
#include <optional>

namespace kiv::llm {

// The first of `count` ports from `first` upwards where a connection to 127.0.0.1 is refused and
// which a server could bind.
std::optional<int> firstFreePort(int first, int count);

}  // namespace kiv::llm
