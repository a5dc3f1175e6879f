#pragma once
// The mini window: a small companion window that shows one book in a second instance of the
// kernel, with its own bridge (source tag "mini") and therefore its own speech, optionally kept
// above other windows. At most one exists; the kernels open, re-target and close it through
// the "miniWindow" command, and the main kernel hears when it closes.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/timer.h"
#include "platform/shell_toolkit.h"
#include "windows/kernel_loader.h"

namespace kiv {

class KivBridge;
struct BridgeWiring;

// What the mini window takes from the application: the toolkit, the bridges' wiring, the
// server's address, the kernel views' navigation rules and dialogs, the main window, and what
// the application does once the mini window has closed (it may have been the last one shown).
struct MiniWindowHost {
    platform::ShellToolkit& toolkit;
    const BridgeWiring& wiring;
    std::function<std::optional<std::string>()> baseURL;
    std::function<platform::PolicyDecision(const platform::NavigationAction&)> decidePolicy;
    std::function<platform::UIEvents()> uiEvents;
    std::function<platform::KernelWindow*()> mainWindow;
    std::function<bool()> chromeDark;
    std::function<void()> closed;
    KernelLoader::Timings loadTimings;
};

inline constexpr const char* kMiniStopSpeakingScript =
    "window.VadIruzoz && VadIruzoz.stopSpeaking && VadIruzoz.stopSpeaking();";
inline constexpr const char* kMiniClosedScript =
    "window.KivNative && window.KivNative.onMiniClosed && window.KivNative.onMiniClosed();";

// The kernel's address for one book: the base address, "index.html", and the query items
// "mini" = "1" and "book" = the id, percent-encoded so that any id reads back unchanged.
std::string miniKernelAddress(const std::string& baseURL, const std::string& bookId);

// Where the mini window's frame goes: its top-left corner 24 points left of the main window's
// right edge and 24 points below its top edge (partly beyond the main window, on purpose).
std::pair<int, int> miniWindowTopLeft(const platform::Frame& mainFrame);

class MiniWindow {
public:
    explicit MiniWindow(MiniWindowHost host);
    ~MiniWindow();
    MiniWindow(const MiniWindow&) = delete;
    MiniWindow& operator=(const MiniWindow&) = delete;

    // The kivMiniWindow command: from the main kernel it opens or closes the window; from the
    // mini kernel itself an open only sets the level, anything else closes.
    void handleCommand(const nlohmann::json& userInfo);
    void open(const std::string& bookId, bool onTop);
    // As if its close button were clicked; nothing when there is no mini window.
    void close();
    // The mini kernel's own always-on-top and chrome commands; nothing without a window.
    void setKeepAbove(bool above);
    void setAppearance(bool dark);

    platform::KernelWindow* window() const { return window_.get(); }
    const std::shared_ptr<KivBridge>& bridge() const { return bridge_; }
    const std::string& bookId() const { return bookId_; }

private:
    void create(const std::string& address, const std::string& bookId, bool onTop);
    void load(const std::string& address);
    void closing();

    MiniWindowHost host_;
    std::unique_ptr<platform::KernelWindow> window_;
    std::shared_ptr<platform::KernelView> view_;
    std::shared_ptr<KivBridge> bridge_;
    std::shared_ptr<KernelLoader> loader_;
    std::string bookId_;
    // The book's address, loaded once the view has its page script.
    std::string address_;
    bool scriptInstalled_ = false;

    // A closed window and its bridge stay until the page has run the stop-speaking script
    // (which may still call the bridge), or for a short while at most.
    struct Retiring {
        std::unique_ptr<platform::KernelWindow> window;
        std::shared_ptr<KivBridge> bridge;
    };
    std::shared_ptr<Retiring> retiring_;
    Timer retireTimer_;
};

}  // namespace kiv
