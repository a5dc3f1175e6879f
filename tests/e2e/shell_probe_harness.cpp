// The real app with probes for the shell's end-to-end runs. It logs what only the toolkit knows
// ("[probe] " lines) and can make the local server fail in real ways:
//   PROBE_NO_SOCKET=1  descriptors are exhausted until the server's socket() has failed;
//   PROBE_REFUSE=1     the server's listener is shut down as soon as it is ready, so every load
//                      of the kernel is refused;
//   PROBE_STALL_KERNEL=1  as PROBE_REFUSE, but a listener that takes connections and never
//                      answers them takes over the server's port at once: every load of the
//                      kernel hangs;
//   PROBE_WATCHDOG_MS=N  the kernel-load watchdog fires after N ms instead of 10 s;
//   PROBE_REQUEST_TIMEOUT_MS=N  a kernel load without an answer fails after N ms instead of 60 s;
//   PROBE_BROWSER_LOG=PATH  the browser pane logs there instead of /tmp/kiv-browser.log, so that
//                      runs side by side keep their logs apart;
//   PROBE_STALL=1      a second listener on 127.0.0.1 takes connections and never answers them
//                      (its port in a "[probe] stalling on port N" line), for loads that hang.
//   PROBE_ACCOUNT=1    a stand-in account service runs in the process and the account address
//                      setting points at it; the web store is seeded with cookies of look-alike
//                      hosts ("127.0.0.11", ".other.example").
//   PROBE_PANE_ELSEWHERE=URL  the moment the browser pane is asked about a response it cannot
//                      show (which it downloads), the kernel's browser command "load" sends the
//                      pane to URL: the next load lands while the download is being handed over.
// PROBE_TIMES names a file that gets every log line again, prefixed with the monotonic clock in
// microseconds when it was logged, so scripts time events where they happen, not when they
// notice them.
// A page line "[JS] probe-cookies TAG" logs every cookie of the web views' store as
// "[probe] cookies TAG [...]" and, with the stand-in service, the account client's cookies as
// "[probe] jar TAG [...]" and the requests the service has seen as "[probe] service TAG [...]"
// (JSON, one line each). A page line "[JS] probe-clear-cookies TAG" deletes every cookie of the
// web views' store (the client's jar keeps its own) and then calls the page's __probeDone(TAG).
// SIGHUP logs the main window's state and the page's text; SIGUSR2 evaluates the script in the
// file named by PROBE_SCRIPT in the main web view, as the kernel itself would run it, or in the
// mini window's web view when the file's first line is "//mini".
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "account/kiv_account.h"
#include "app/app_delegate.h"
#include "common/files.h"
#include "common/glib_ptr.h"
#include "common/log.h"
#include "common/notification_center.h"
#include "common/settings.h"
#include "gtk/gtk_application.h"
#include "gtk/web_context.h"
#include "platform/soup_cookies.h"
#include "speech/speech_bridge_methods.h"
#include "windows/embedded_browser.h"
#include "support/account_service.h"

namespace {

std::vector<int> hoarded;

void hoardDescriptors() {
    for (;;) {
        int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        hoarded.push_back(fd);
    }
}

void releaseDescriptors() {
    for (int fd : hoarded) ::close(fd);
    hoarded.clear();
}

void shutDownListener(int port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::atoi(entry.path().filename().c_str());
        int listening = 0;
        socklen_t size = sizeof listening;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) continue;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && ntohs(address.sin_port) == port)
            ::shutdown(fd, SHUT_RDWR);
    }
}

void say(const std::string& line) { kiv::logLine("[probe] " + line); }

// The stalling listener and the connections it holds open, unanswered, until the process ends.
GSocketService* stallingService = nullptr;
std::vector<kiv::GObjectPtr<GSocketConnection>> stalledConnections;

gboolean holdConnection(GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
    stalledConnections.emplace_back(G_SOCKET_CONNECTION(g_object_ref(connection)));
    say("stalled request held");
    return TRUE;
}

// Listens on `port`, or on a free port when it is 0; the port listened on, 0 when that failed.
// Logs nothing, so that it may run inside the log sink.
int listenStalling(int port) {
    stallingService = g_socket_service_new();
    kiv::GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    kiv::GObjectPtr<GSocketAddress> any(g_inet_socket_address_new(loopback.get(), static_cast<guint16>(port)));
    GSocketAddress* bound = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(stallingService), any.get(), G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr))
        return 0;
    g_signal_connect(stallingService, "incoming", G_CALLBACK(holdConnection), nullptr);
    const int listening = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    return listening;
}

void sayStalling(int port) { say(port ? "stalling on port " + std::to_string(port) : "stalling listener failed"); }

gboolean sayStallingLater(gpointer port) {
    sayStalling(GPOINTER_TO_INT(port));
    return G_SOURCE_REMOVE;
}

GtkWindow* windowTitled(const char* wanted) {
    auto* app = GTK_APPLICATION(g_application_get_default());
    GList* windows = app ? gtk_application_get_windows(app) : nullptr;
    for (GList* w = windows; w; w = w->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
        if (GTK_IS_APPLICATION_WINDOW(w->data) && title && std::string(title) == wanted) return GTK_WINDOW(w->data);
    }
    return nullptr;
}

GtkWindow* mainWindow() { return windowTitled("岚卷"); }

// The kernel view: the window's content, or the first child of the content's overlay.
WebKitWebView* kernelViewOf(GtkWindow* window) {
    GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (child && GTK_IS_OVERLAY(child)) child = gtk_bin_get_child(GTK_BIN(child));
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

WebKitWebView* mainView() { return kernelViewOf(mainWindow()); }

// The browser pane over the main window's kernel view: " pane=x,y,WxH visible=0|1", or " pane=none".
std::string paneState() {
    GtkWindow* window = mainWindow();
    GtkWidget* overlay = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (!overlay || !GTK_IS_OVERLAY(overlay)) return " pane=none";
    std::string state = " pane=none";
    GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
    for (GList* c = children; c; c = c->next) {
        GtkWidget* child = GTK_WIDGET(c->data);
        if (child == gtk_bin_get_child(GTK_BIN(overlay)) || !WEBKIT_IS_WEB_VIEW(child)) continue;
        // Each overlay child gets a window of its own at its place; the child sits at its origin.
        GtkAllocation at;
        gtk_widget_get_allocation(child, &at);
        if (GdkWindow* own = gtk_widget_get_parent_window(child);
            own && own != gtk_widget_get_window(overlay) && gdk_window_is_visible(own)) {
            GtkAllocation base;
            gtk_widget_get_allocation(overlay, &base);
            gdk_window_get_position(own, &at.x, &at.y);
            at.x -= base.x;
            at.y -= base.y;
        }
        state = " pane=" + std::to_string(at.x) + "," + std::to_string(at.y) + "," + std::to_string(at.width) + "x" +
                std::to_string(at.height) + " pane-visible=" + (gtk_widget_get_visible(child) ? "1" : "0");
    }
    g_list_free(children);
    return state;
}

void onPageText(GObject* view, GAsyncResult* result, gpointer) {
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (!value) return;
    kiv::GCharPtr text(jsc_value_to_string(value));
    std::string flat = text ? text.get() : "";
    for (char& c : flat)
        if (c == '\n') c = '|';
    say("text=" + flat);
    g_object_unref(value);
}

gboolean reportState(gpointer) {
    GtkWindow* window = mainWindow();
    if (!window) return G_SOURCE_CONTINUE;
    GtkWidget* bar = gtk_window_get_titlebar(window);
    GdkRGBA* colour = nullptr;
    gtk_style_context_get(gtk_widget_get_style_context(bar), GTK_STATE_FLAG_NORMAL, "background-color", &colour, nullptr);
    GtkAllocation content;
    gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(window)), &content);
    say(std::string("state visible=") + (gtk_widget_get_visible(GTK_WIDGET(window)) ? "1" : "0") +
        " title-hidden=" + (gtk_header_bar_get_custom_title(GTK_HEADER_BAR(bar)) ? "1" : "0") + " bar=" +
        std::to_string(std::lround(colour->red * 255)) + "," +
        std::to_string(std::lround(colour->green * 255)) + "," +
        std::to_string(std::lround(colour->blue * 255)) + " content=" + std::to_string(content.width) +
        "x" + std::to_string(content.height) + paneState());
    gdk_rgba_free(colour);
    if (WebKitWebView* view = mainView())
        webkit_web_view_evaluate_javascript(view, "document.body ? document.body.innerText : ''", -1, nullptr, nullptr,
                                            nullptr, onPageText, nullptr);
    return G_SOURCE_CONTINUE;
}

gboolean runProbeScript(gpointer) {
    // Each script runs once: the file is taken away as it is read, so a signal handled late never
    // runs the next script in its place, and the sender knows when it has been taken.
    const char* file = std::getenv("PROBE_SCRIPT");
    auto read = file ? kiv::files::read(file) : std::nullopt;
    if (!read) return G_SOURCE_CONTINUE;
    ::unlink(file);
    std::string script = std::move(*read);
    WebKitWebView* view = script.starts_with("//mini\n") ? kernelViewOf(windowTitled("岚卷 · 小窗")) : mainView();
    if (!view) {
        say("no view for the probe script");
        return G_SOURCE_CONTINUE;
    }
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_CONTINUE;
}

std::unique_ptr<kiv::test::StandInAccountService> accountService;
kiv::KivAccount* probedAccount = nullptr;  // the shell's client of that service

WebKitCookieManager* cookieManager() { return webkit_web_context_get_cookie_manager(kiv::gtk::sharedWebContext()); }

void seedLookalikeCookies() {
    for (const char* domain : {"127.0.0.11", ".other.example"}) {
        kiv::platform::WebCookie cookie{"lookalike", "stay", domain, "/", 4102444800, false, false};
        webkit_cookie_manager_add_cookie(cookieManager(), kiv::platform::toSoupCookie(cookie).get(), nullptr, nullptr,
                                         nullptr);
    }
}

nlohmann::json cookieJson(const kiv::platform::WebCookie& cookie) {
    return {{"name", cookie.name},     {"value", cookie.value},
            {"domain", cookie.domain}, {"path", cookie.path},
            {"expires", cookie.expires ? nlohmann::json(*cookie.expires) : nlohmann::json(nullptr)},
            {"secure", cookie.secure}, {"httpOnly", cookie.httpOnly}};
}

void onAllCookies(GObject* manager, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::string> tag(static_cast<std::string*>(data));
    GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
    nlohmann::json list = nlohmann::json::array();
    for (GList* item = cookies; item; item = item->next)
        list.push_back(cookieJson(kiv::platform::fromSoupCookie(static_cast<SoupCookie*>(item->data))));
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    say("cookies " + *tag + " " + list.dump());
    // The page waits for its probe before it goes on, so what is dumped is the state it asked about.
    const std::string done = "window.__probeDone && __probeDone(" + nlohmann::json(*tag).dump() + ");";
    if (!accountService) {
        webkit_web_view_evaluate_javascript(mainView(), done.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    nlohmann::json jar = nlohmann::json::array();
    for (const auto& cookie : probedAccount->session().cookies()) jar.push_back(cookieJson(cookie));
    say("jar " + *tag + " " + jar.dump());
    nlohmann::json seen = nlohmann::json::array();
    for (const auto& request : accountService->seen())
        seen.push_back({{"method", request.method}, {"target", request.target}, {"cookie", request.header("Cookie")}});
    say("service " + *tag + " " + seen.dump());
    webkit_web_view_evaluate_javascript(mainView(), done.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean dumpCookies(gpointer tag) {
    webkit_cookie_manager_get_all_cookies(cookieManager(), nullptr, onAllCookies, tag);
    return G_SOURCE_REMOVE;
}

void onCookiesCleared(GObject* manager, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::string> tag(static_cast<std::string*>(data));
    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
    const std::string done = "window.__probeDone && __probeDone(" + nlohmann::json(*tag).dump() + ");";
    webkit_web_view_evaluate_javascript(mainView(), done.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean clearCookies(gpointer tag) {
    webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(kiv::gtk::sharedWebContext()),
                                      WEBKIT_WEBSITE_DATA_COOKIES, 0, nullptr, onCookiesCleared, tag);
    return G_SOURCE_REMOVE;
}

kiv::AppDelegate* probedDelegate = nullptr;

// Every policy decision of every web view passes here, before the view's own handler answers it;
// only the pane's responses that it cannot show (it downloads them) count.
gboolean sendPaneElsewhere(GSignalInvocationHint*, guint count, const GValue* values, gpointer url) {
    if (count < 3 || g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return TRUE;
    auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(g_value_get_object(&values[1]));
    if (view == mainView() || webkit_response_policy_decision_is_mime_type_supported(response)) return TRUE;
    say("pane sent elsewhere");
    if (probedDelegate)
        probedDelegate->embeddedBrowser().handleCommand({{"op", "load"}, {"url", static_cast<const char*>(url)}, {"src", "main"}});
    return TRUE;
}

void onWindowAdded(GtkApplication*, GtkWindow* window, gpointer) {
    const char* title = gtk_window_get_title(window);
    say(std::string("window added: ") + G_OBJECT_TYPE_NAME(window) + " " + (title ? title : ""));
}

}  // namespace

int main(int argc, char** argv) {
    const bool noSocket = std::getenv("PROBE_NO_SOCKET") != nullptr;
    const bool stallKernel = std::getenv("PROBE_STALL_KERNEL") != nullptr;
    const bool refuse = std::getenv("PROBE_REFUSE") != nullptr || stallKernel;
    const bool stall = std::getenv("PROBE_STALL") != nullptr;
    const char* timesFile = std::getenv("PROBE_TIMES");
    int times = timesFile ? ::open(timesFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    const bool account = std::getenv("PROBE_ACCOUNT") != nullptr;
    kiv::setLogSink([refuse, stallKernel, times](std::string_view line) {
        std::string out = std::string(line) + "\n";
        if (times >= 0) {
            std::string timed = std::to_string(g_get_monotonic_time()) + " " + out;
            (void)!write(times, timed.data(), timed.size());
        }
        (void)!write(2, out.data(), out.size());
        constexpr std::string_view cookieProbe = "[JS] probe-cookies ";
        if (line.starts_with(cookieProbe))
            g_idle_add(dumpCookies, new std::string(line.substr(cookieProbe.size())));
        constexpr std::string_view clearProbe = "[JS] probe-clear-cookies ";
        if (line.starts_with(clearProbe)) g_idle_add(clearCookies, new std::string(line.substr(clearProbe.size())));
        if (line.starts_with("[KivHttp] socket 失败")) releaseDescriptors();
        constexpr std::string_view ready = "[KivHttp] ready on 127.0.0.1:";
        if (refuse && line.starts_with(ready)) {
            const int port = std::atoi(std::string(line.substr(ready.size())).c_str());
            shutDownListener(port);
            // The shut listener keeps its port bound but no longer listens, so another may.
            if (stallKernel) g_idle_add(sayStallingLater, GINT_TO_POINTER(listenStalling(port)));
        }
    });
    kiv::gtk::LaunchHooks hooks;
    kiv::AppDelegateOptions& options = hooks.delegateOptions;
    if (const char* watchdog = std::getenv("PROBE_WATCHDOG_MS"))
        options.loadTimings.watchdogMs = static_cast<unsigned>(std::atoi(watchdog));
    if (const char* requestTimeout = std::getenv("PROBE_REQUEST_TIMEOUT_MS"))
        options.loadTimings.requestTimeoutMs = static_cast<unsigned>(std::atoi(requestTimeout));
    if (const char* browserLog = std::getenv("PROBE_BROWSER_LOG")) options.browserLogPath = browserLog;
    hooks.beforeLaunch = [noSocket, stall, account](kiv::AppDelegate& delegate) {
        auto* app = GTK_APPLICATION(g_application_get_default());
        g_signal_connect(app, "window-added", G_CALLBACK(onWindowAdded), nullptr);
        g_unix_signal_add(SIGHUP, reportState, nullptr);
        g_unix_signal_add(SIGUSR2, runProbeScript, nullptr);
        if (noSocket) hoardDescriptors();
        if (stall) sayStalling(listenStalling(0));
        if (const char* elsewhere = std::getenv("PROBE_PANE_ELSEWHERE")) {
            probedDelegate = &delegate;
            g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);  // its signals exist once its class does
            g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, sendPaneElsewhere,
                                       const_cast<char*>(elsewhere), nullptr);
        }
        if (account) {
            probedAccount = &delegate.services().account;
            accountService = std::make_unique<kiv::test::StandInAccountService>();
            kiv::Settings::shared().set(kiv::KivAccount::kServerKey, accountService->url());
            say("account service " + accountService->url());
            seedLookalikeCookies();
        }
    };
    // The shipped program checks the system voices at launch; runs about speech ask for it too.
    if (std::getenv("PROBE_SPEECH_CHECK")) hooks.afterLaunch = [](kiv::AppDelegate&) { kiv::logSystemSpeechCheck(); };
    return kiv::gtk::runApplication(argc, argv, hooks);
}
