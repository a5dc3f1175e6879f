#pragma once
// Where a kernel view hands the messages its page posts to the handler "kiv": the view knows
// only this, not the bridge that answers them.
#include <string>

namespace kiv::platform {

class ScriptMessageSink {
public:
    virtual ~ScriptMessageSink() = default;
    // Main thread; the message body as the page posted it.
    virtual void didReceiveScriptMessage(const std::string& body) = 0;
    // A page load began in the view. Main thread.
    virtual void pageLoadStarted() = 0;
};

}  // namespace kiv::platform
