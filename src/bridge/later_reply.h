#pragma once
// Rows that answer later: after blocking work, or when a client's callback fires. One thread
// rule for all of them: the work holds the bridge weakly and never locks it; the answer is
// encoded on the thread that has it and handed to the page on the main thread, where the bridge
// is looked up. A closed window's bridge thus ends on the main thread, and its answers are dropped.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/bridge_table.h"
#include "common/work_pool.h"

namespace kiv {

class KivBridge;

struct Answer {
    bool ok = false;
    nlohmann::json value;  // a not-ok answer's value is the page's error text
};

// The answer to one call, given later from any thread. Calls without an id are answered by
// nobody, as the page waits for nothing.
class LaterReply {
public:
    explicit LaterReply(const BridgeRequest& request);
    void operator()(const Answer& answer) const;

private:
    std::weak_ptr<KivBridge> bridge_;
    std::optional<std::string> id_;
};

// Runs `work` on the blocking pool and answers the call with what it returns.
void answerFromBlockingWork(const BridgeRequest& request, std::function<Answer()> work,
                            Priority priority = Priority::UserInitiated);

}  // namespace kiv
