#pragma once
// A real child process standing for a server an earlier run left behind: a copy of /bin/sleep
// placed where the pack keeps the server program.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kiv::test {

class SpawnedProcess {
public:
    explicit SpawnedProcess(std::vector<std::string> argv) {
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
    }
    ~SpawnedProcess() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool isRunning() const { return pid_ > 0 && !poll(); }

    // The wait status once the process has ended within the time-out.
    std::optional<int> waitExit(std::chrono::milliseconds timeout) const {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!poll() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return status_;
    }

private:
    const std::optional<int>& poll() const {
        int status = 0;
        if (!status_ && pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_;
    }

    pid_t pid_ = -1;
    mutable std::optional<int> status_;
};

// Copies /bin/sleep to <root>/llm/bin/llama-server, the path the clean-up looks for.
inline std::string installFakeServer(const std::string& root) {
    namespace fs = std::filesystem;
    fs::path bin = fs::path(root) / "llm" / "bin";
    fs::create_directories(bin);
    fs::path program = bin / "llama-server";
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return program.string();
}

inline bool killedByTerm(const std::optional<int>& status) {
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM;
}

}  // namespace kiv::test
