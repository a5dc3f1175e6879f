/*
 * Records the shell's requests without loading, drawing or asking anything. FakeToolkit creates
 * the journal and hands it to each window, which passes it to its view and pane, so entries from
 * different objects stand in the order of the calls. Plain state goes into public fields that
 * tests read or set, and event handlers are stored for tests to fire by hand. Dialogs and open
 * panels wait in lists until a test calls their done. The toolkit keeps raw pointers to windows
 * owned elsewhere and drops each one through the window's destroyed callback, so it has to outlive
 * them.
 */
#pragma once
// Small stand-ins for the toolkit, its windows and the kernel view, recording what the shell
// asks of them in one shared journal.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/glib_ptr.h"
#include "platform/browser_view.h"
#include "platform/shell_toolkit.h"

namespace kiv::test {

using Journal = std::vector<std::string>;

// Loads finish at once as far as the URL goes, but no navigation event fires by itself: a test
// that wants a load to start, end or fail calls the handlers in navigation.
class FakeKernelView : public platform::KernelView {
public:
    explicit FakeKernelView(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}

    // Kept apart from the journal, so script calls don't disturb tests that compare the order of
    // loads.
    void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
    std::string currentURL() const override { return url; }
    // Leaves loading as it is; a test that needs a load in progress sets that flag itself.
    void loadURL(const std::string& u) override {
        url = u;
        journal_->push_back("load " + u);
    }
    void loadFile(const std::string& path) override {
        GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        url = uri.get();
        journal_->push_back("file " + path);
    }
    void showSubstituteHTML(const std::string& html, const std::string& forURL) override {
        substituteHTML = html;
        // The view then reports the address the substitute stands for, so currentURL() gives the
        // same answer as after a real load of it.
        url = forURL;
        journal_->push_back("substitute " + forURL);
    }
    void reload() override { journal_->push_back("reload"); }
    bool isLoading() const override { return loading; }
    void stopLoading() override {
        // Cleared before returning, so a caller that asks isLoading() right after a stop gets
        // false.
        loading = false;
        journal_->push_back("stop");
    }
    void setUserScript(const std::string& source, const std::vector<std::string>& allowList) override {
        // ShellTest::settleLoads waits for this to become non-empty, so an empty source would look
        // as if no script had been installed.
        userScript = source;
        userScriptAllowList = allowList;
        journal_->push_back("script");
    }
    void setNavigationEvents(platform::NavigationEvents e) override { navigation = std::move(e); }
    void setUIEvents(platform::UIEvents e) override { ui = std::move(e); }

    std::string url;
    // What the view reports while a load has started and not yet ended; tests set it.
    bool loading = false;
    std::string substituteHTML;
    std::string userScript;
    std::vector<std::string> userScriptAllowList;
    std::vector<std::string> scripts;
    platform::NavigationEvents navigation;
    platform::UIEvents ui;

private:
    std::shared_ptr<Journal> journal_;
};

// Its journal entries start with "pane ", which tells them from the kernel view's entries in the
// same list: "pane reload" here, "reload" there.
class FakeBrowserView : public platform::BrowserView {
public:
    explicit FakeBrowserView(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}

    void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
    std::optional<std::string> url() const override { return currentURL; }
    std::optional<std::string> title() const override { return currentTitle; }
    // Fixed at false with no history behind it; goBack and goForward still write their entries
    // when called.
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    void loadURL(const std::string& u) override {
        currentURL = u;
        journal_->push_back("pane load " + u);
    }
    // Leaves currentURL alone, so url() goes on reporting the last address loaded or set by the
    // test.
    void loadBlank() override { journal_->push_back("pane blank"); }
    void goBack() override { journal_->push_back("pane back"); }
    void goForward() override { journal_->push_back("pane forward"); }
    void reload() override { journal_->push_back("pane reload"); }
    void stopLoading() override { journal_->push_back("pane stop"); }
    platform::Frame frame() const override { return paneFrame; }
    void setFrame(const platform::Frame& f) override { paneFrame = f; }
    bool isHidden() const override { return hidden; }
    void setHidden(bool h) override { hidden = h; }
    void setNavigationEvents(platform::NavigationEvents e) override { navigation = std::move(e); }
    void setDownloadStarted(std::function<platform::DownloadHandlers()> started) override {
        downloadStarted = std::move(started);
    }

    std::optional<std::string> currentURL;
    std::optional<std::string> currentTitle;
    platform::Frame paneFrame;
    // A new pane starts hidden until setHidden(false). Neither that call nor setFrame is
    // journaled, so tests check these fields.
    bool hidden = true;
    std::vector<std::string> scripts;
    platform::NavigationEvents navigation;
    std::function<platform::DownloadHandlers()> downloadStarted;

private:
    std::shared_ptr<Journal> journal_;
};

class FakeKernelWindow : public platform::KernelWindow {
public:
    explicit FakeKernelWindow(std::shared_ptr<Journal> journal)
        : view(std::make_shared<FakeKernelView>(journal)), journal_(std::move(journal)) {}
    ~FakeKernelWindow() override {
        // Lets the toolkit forget its raw pointer while title can still be read; the check covers
        // a window built without a toolkit.
        if (destroyed) destroyed(this);
    }

    std::shared_ptr<platform::KernelView> kernelView() override { return view; }
    std::shared_ptr<platform::BrowserView> addBrowserPane(const std::string& userAgent) override {
        paneUserAgent = userAgent;
        // Each call makes a new pane and lets go of the previous one, which lives on only while
        // someone else shares it.
        pane = std::make_shared<FakeBrowserView>(journal_);
        journal_->push_back("pane created");
        return pane;
    }
    std::pair<int, int> contentSize() const override { return size; }
    void setResizeHandler(std::function<void()> handler) override { resizeHandler = std::move(handler); }
    void present() override {
        visible = true;
        ++presented;
        journal_->push_back("present");
    }
    bool isVisible() const override { return visible; }
    platform::Frame frame() const override { return frameOnScreen; }
    void close() override {
        // Hidden before the handler runs, so a handler that asks for visibleWindowCount() no
        // longer finds this window counted. Closing doesn't destroy it: it stays in the toolkit's
        // list until its owner lets it go.
        visible = false;
        journal_->push_back("close " + title);
        if (closeHandler) closeHandler();
    }
    void setKeepAbove(bool above) override { keepAbove = above; }
    void setAppearance(platform::Appearance a) override { appearance = a; }
    void setBackgroundColor(const platform::Rgba& c) override { background = c; }
    void setTitleBarTransparent() override { titleBarTransparent = true; }
    void setCloseHandler(std::function<void()> handler) override { closeHandler = std::move(handler); }

    std::shared_ptr<FakeKernelView> view;
    std::shared_ptr<FakeBrowserView> pane;
    std::string paneUserAgent;
    std::pair<int, int> size{1200, 800};
    std::function<void()> resizeHandler;
    std::string title;
    platform::Frame frameOnScreen;
    bool visible = false;
    int presented = 0;
    // Empty means nobody asked, which a test can tell from an explicit false.
    std::optional<bool> keepAbove;
    std::optional<platform::Appearance> appearance;
    std::optional<platform::Rgba> background;
    bool titleBarTransparent = false;
    std::function<void()> closeHandler;
    std::function<void(FakeKernelWindow*)> destroyed;

private:
    std::shared_ptr<Journal> journal_;
};

// A message dialog the shell has asked for and not yet been answered. A test plays the user by
// calling done with a result; parent is a plain pointer that owns nothing.
struct PendingDialog {
    platform::MessageDialogSpec spec;
    platform::ShellWindow* parent = nullptr;
    std::function<void(const platform::MessageDialogResult&)> done;
};

struct PendingOpenPanel {
    platform::FileChooserRequest request;
    std::function<void(std::optional<std::vector<std::string>>)> done;
};

class FakeToolkit : public platform::ShellToolkit {
public:
    std::unique_ptr<platform::KernelWindow> createKernelWindow(const platform::WindowSpec& spec,
                                                               const std::shared_ptr<platform::ScriptMessageSink>&) override {
        lastSpec = spec;
        auto window = std::make_unique<FakeKernelWindow>(journal);
        window->title = spec.title;
        window->visible = true;  // shown on creation, as the toolkit's windows are
        // A spec without the flag leaves the optional empty instead of storing false.
        if (spec.keepAbove) window->keepAbove = true;
        // Captures the toolkit itself, so a window destroyed after it would call into a dead
        // object. ShellTest holds to this by resetting the delegate in its destructor, before its
        // members go.
        window->destroyed = [this](FakeKernelWindow* gone) {
            journal->push_back("destroyed " + gone->title);
            std::erase(windows, gone);
        };
        // Taken before ownership leaves through the return value, so the list holds just an
        // observer.
        windows.push_back(window.get());
        journal->push_back("window " + spec.title);
        return window;
    }
    void setMenuBar(std::vector<platform::Menu> m) override {
        menus = std::move(m);
        journal->push_back("menubar");
    }
    void showAboutPanel(const platform::AboutInfo& info) override { about.push_back(info); }
    int visibleWindowCount() const override {
        // Starts from the windows the shell didn't create. With otherVisibleWindows at 1 and two
        // fake windows, one of them closed, the result is 2.
        int count = otherVisibleWindows;
        for (auto* w : windows) count += w->visible ? 1 : 0;
        return count;
    }
    // Counts the request and returns, so the test process carries on and can check how often it
    // was made.
    void terminate() override { ++terminated; }
    void minimizeKeyWindow() override { journal->push_back("minimize"); }
    void closeKeyWindow() override { journal->push_back("close"); }
    void performEdit(platform::EditCommand command) override { edits.push_back(command); }
    void runMessageDialog(const platform::MessageDialogSpec& spec, platform::ShellWindow* parent,
                          std::function<void(const platform::MessageDialogResult&)> done) override {
        // Returns before any answer exists, so the shell has to cope with done arriving later or
        // not at all.
        dialogs.push_back({spec, parent, std::move(done)});
    }
    void runOpenPanel(const platform::FileChooserRequest& request,
                      std::function<void(std::optional<std::vector<std::string>>)> done) override {
        openPanels.push_back({request, std::move(done)});
    }

    // The oldest window still alive: once the first is destroyed, the next one moves to index 0.
    // With no window at all, at() throws.
    FakeKernelWindow& mainWindow() { return *windows.at(0); }
    FakeKernelView& mainView() { return *windows.at(0)->view; }

    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::vector<FakeKernelWindow*> windows;  // owned by the shell
    platform::WindowSpec lastSpec;
    std::vector<platform::Menu> menus;
    std::vector<platform::AboutInfo> about;
    int otherVisibleWindows = 0;
    int terminated = 0;
    std::vector<platform::EditCommand> edits;
    std::vector<PendingDialog> dialogs;
    std::vector<PendingOpenPanel> openPanels;
};

}  // namespace kiv::test
