#pragma once
// The shell's end of the "kiv" script message channel of one web view.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/bridge_table.h"
#include "bridge/page_script.h"
#include "platform/script_message_sink.h"
#include "platform/web_view.h"

namespace kiv {

// What every bridge answers and what its page script carries. The application layer decides
// both, so the bridge knows no subsystem; one wiring lives for the whole process.
struct BridgeWiring {
    BridgeTable methods;
    std::function<PageScriptValues()> pageScriptValues = [] { return PageScriptValues{}; };
};

class KivBridge : public platform::ScriptMessageSink, public std::enable_shared_from_this<KivBridge> {
public:
    // Bridges are always shared: queued replies hold them weakly. `wiring` outlives the bridge.
    static std::shared_ptr<KivBridge> create(const BridgeWiring& wiring);

    void setWebView(std::weak_ptr<platform::WebView> webView) { webView_ = std::move(webView); }
    // Empty once the web view is gone. Panels are modal on its window.
    std::shared_ptr<platform::WebView> webView() const { return webView_.lock(); }
    void setSourceTag(std::string tag) { sourceTag_ = std::move(tag); }
    const std::string& sourceTag() const { return sourceTag_; }
    std::set<std::string>& utterIds() { return utterIds_; }
    std::weak_ptr<KivBridge> weak() { return weak_from_this(); }

    // State a subsystem keeps per bridge without the bridge knowing it: made from `madeWith` on
    // first use, dropped with the bridge. Main thread.
    template <typename T, typename... Made>
    T& attachment(Made&&... madeWith) {
        auto& slot = attachments_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>(std::forward<Made>(madeWith)...);
        return *static_cast<T*>(slot.get());
    }

    // The script message handler entry: one message body as the page posted it. A body that
    // is not a string never gets here (the toolkit layer drops it). Main thread.
    // Dispatches as if the body had carried this run's secret: for the shell's own callers.
    void didReceive(const std::string& body);

    // Safe from any thread: they capture values and queue the work onto the main context.
    void reply(const std::optional<std::string>& id, bool ok, const nlohmann::json& value);
    void notifyJS(std::string script);
    // The same for a caller that holds the bridge weakly, as work that answers later does: the
    // reply is encoded where this is called and handed to the page on the main thread when the
    // bridge still exists then. Such work never holds the bridge itself, so a closed window's
    // bridge always ends on the main thread, where it was made.
    static void replyTo(const std::weak_ptr<KivBridge>& bridge, const std::optional<std::string>& id, bool ok,
                        const nlohmann::json& value);
    static void notifyJS(const std::weak_ptr<KivBridge>& bridge, std::string script);
    // Posts a shell notification synchronously with "src" set to this bridge's sourceTag. Main thread.
    void post(const std::string& name, const nlohmann::json& args);

    // What the web view's handler hands over, from any of its frames: dispatched only when it
    // carries this run's secret; the first message without it in a page load is logged, never
    // the secret. Main thread.
    void didReceiveScriptMessage(const std::string& body) override;
    void pageLoadStarted() override { dropLogged_ = false; }

    // The page script to install at document start, and the frames it is offered to.
    PageScript userScript() const;

private:
    explicit KivBridge(const BridgeWiring& wiring) : wiring_(wiring) {}
    void observeSpeechFinished();

    const BridgeWiring& wiring_;
    bool dropLogged_ = false;
    std::weak_ptr<platform::WebView> webView_;
    std::string sourceTag_ = "main";
    std::set<std::string> utterIds_;
    std::map<std::type_index, std::shared_ptr<void>> attachments_;
};

// Encoders that write native values into script text.
std::string jsString(const std::string& text);
std::string jsLiteral(const nlohmann::json& value);

}  // namespace kiv
