/*
 * Reads the process ids an earlier run left in its state file and sends SIGTERM to those whose
 * command line in /proc still names the server. killListedServers drives the rest: it splits the
 * text into lines, takes an id from each with pidFromStateLine, checks it through commandLine, and
 * unlinks the file at the end. The command-line check is needed because the kernel reuses ids, so
 * a listed number may by now belong to an unrelated program.
 */
#include "llm/orphan_cleanup.h"

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <vector>

#include "common/files.h"
#include "common/log.h"

namespace kiv::orphan {
namespace {

// The views point into `text`, which must outlive them. Empty pieces vanish, so "a||b" gives two
// fields and the later ones move left.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::optional<int32_t> parseInt32(std::string_view field) {
    // from_chars accepts a minus sign but no plus, so one plus is dropped first.
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    int32_t value = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<pid_t> pidFromStateLine(std::string_view line) {
    auto fields = splitDroppingEmpty(line, '|');
    if (fields.empty()) return std::nullopt;
    auto pid = parseInt32(fields.size() >= 4 ? fields[1] : fields[0]);
    // kill(0, …) and kill(-n, …) signal whole process groups; a corrupt file must not do that.
    if (!pid || *pid <= 0 || *pid == ::getpid()) return std::nullopt;
    return static_cast<pid_t>(*pid);
}

std::string commandLine(pid_t pid) {
    auto raw = files::read("/proc/" + std::to_string(pid) + "/cmdline");
    if (!raw) return "";
    // The kernel ends each argument with a NUL byte; the trailing ones go, the inner ones become
    // spaces.
    std::string text = *raw;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    for (char& c : text)
        if (c == '\0') c = ' ';
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return "";
    return text;
}

void killListedServers(const std::string& stateFile) {
    auto content = files::read(stateFile);
    if (!content || !g_utf8_validate_len(content->data(), content->size(), nullptr)) return;
    for (std::string_view line : splitDroppingEmpty(*content, '\n')) {
        auto pid = pidFromStateLine(line);
        if (!pid || commandLine(*pid).find("llm/bin/llama-server") == std::string::npos) continue;
        ::kill(*pid, SIGTERM);
        logLine("[KivLlm] 清理上次遗留的 llama-server（pid " + std::to_string(*pid) + "）");
    }
    ::unlink(stateFile.c_str());
}

}  // namespace kiv::orphan
