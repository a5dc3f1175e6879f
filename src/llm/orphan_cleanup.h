#pragma once
// Finding llama-server processes that an earlier run left behind, from its state file.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace kiv::orphan {

// The process id of one state-file line: field 2 of "slot|pid|model|port", or the only field
// of a line holding just an id. Anything else, and ids that cannot name a single other
// process (0, negatives, our own), give none.
std::optional<pid_t> pidFromStateLine(std::string_view line);

// The process's arguments joined with spaces, "" when it is gone or the text is not UTF-8.
std::string commandLine(pid_t pid);

// SIGTERM to every listed process that still runs llm/bin/llama-server, then deletes the file.
void killListedServers(const std::string& stateFile);

}  // namespace kiv::orphan
