// "accountStatus" through the real bridge and page script in a WebKitGTK window, against `curl`
// asking the same stand-in service for the same endpoint with the same cookie jar file.
//   account_bench [calls]
// Prints "shell median_ms=M calls=N", "curl median_ms=M calls=N" and "added_ms=D".
#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "account/kiv_account.h"
#include "app/bridge_wiring.h"
#include "bridge/kiv_bridge.h"
#include "common/paths.h"
#include "common/settings.h"
#include "gtk/gtk_kernel_view.h"
#include "support/account_service.h"

namespace {

constexpr int kBatch = 20;

// Sequential awaited calls timed in the page. The engine coarsens performance.now() to whole
// milliseconds, so each call's time is the mean over a batch of twenty; the median is over batches.
std::string measuringPage(int calls) {
    return R"(<!doctype html><meta charset="utf-8"><body><script>
(async function () {
  const batch = )" + std::to_string(kBatch) + R"(, batches = Math.max(1, Math.floor()" + std::to_string(calls) + R"( / batch));
  for (let i = 0; i < 20; i++) await NativeBridge.account.status();
  const perCall = [];
  for (let b = 0; b < batches; b++) {
    const t0 = performance.now();
    for (let i = 0; i < batch; i++) {
      const r = await NativeBridge.account.status();
      if (!r.user) throw new Error("not signed in");
    }
    perCall.push((performance.now() - t0) / batch);
  }
  perCall.sort((a, b) => a - b);
  document.title = "done " + batch * batches + " " + perCall[batches >> 1];
})().catch((e) => { document.title = "failed " + e.message; });
</script>)";
}

// gtk_init takes the user's locale; the figures are read by a script.
std::string number(double value) {
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
    return error == std::errc() ? std::string(text, end) : "nan";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// `curl` fetching the endpoint `calls` times in one run (its connection kept, as the shell keeps
// its own), each transfer's time as curl measures it.
std::vector<double> curlTimes(const std::string& url, const std::string& jar, int calls) {
    std::vector<std::string> args = {"curl", "-s", "-b", jar, "-w", "%{time_total}\\n"};
    for (int i = 0; i < calls; ++i) args.insert(args.end(), {"-o", "/dev/null", url});  // -o holds for one address
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    std::vector<double> times;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, &status,
                      nullptr))
        return times;
    gchar** lines = g_strsplit(out, "\n", -1);
    for (gchar** line = lines; *line; ++line)
        if (**line) times.push_back(g_ascii_strtod(*line, nullptr) * 1000);
    g_strfreev(lines);
    g_free(out);
    return times;
}

std::string curlBody(const std::string& url, const std::string& jar) {
    const char* argv[] = {"curl", "-s", "-b", jar.c_str(), url.c_str(), nullptr};
    gchar* out = nullptr;
    g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr,
                 nullptr, nullptr);
    std::string body = out ? out : "";
    g_free(out);
    return body;
}

struct Run {
    int calls = 0;
    bool ok = false;
    double median = 0;
};

void onTitle(GObject* object, GParamSpec*, gpointer data) {
    auto* run = static_cast<Run*>(data);
    const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(object));
    if (!title) return;
    std::string text = title;
    if (text.starts_with("failed")) {
        std::fprintf(stderr, "page: %s\n", title);
        gtk_main_quit();
    } else if (text.starts_with("done ")) {
        // The page writes its numbers in JavaScript's own form, whatever the locale.
        gchar** parts = g_strsplit(title, " ", 3);
        if (g_strv_length(parts) == 3) {
            run->calls = std::atoi(parts[1]);
            run->median = g_ascii_strtod(parts[2], nullptr);
            run->ok = true;
        }
        g_strfreev(parts);
        gtk_main_quit();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    gtk_init(nullptr, nullptr);
    kiv::test::StandInAccountService service(/*keepAlive=*/true);
    kiv::Settings::shared().set(kiv::KivAccount::kServerKey, service.url());

    // Signed in first, so both sides ask as a signed-in user and the jar file holds the cookie.
    const kiv::ShellServices& services = kiv::makeProcessServices();
    bool signedIn = false;
    services.account.login("reader", service.password(), [&signedIn](kiv::AccountResult result) {
        signedIn = result.ok();
        g_idle_add([](gpointer) { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    });
    gtk_main();
    const std::string jar = kiv::paths::accountCookieJar();
    const std::string url = service.url("/api/auth/me");
    if (!signedIn || curlBody(url, jar).find("\"reader\"") == std::string::npos) {
        std::fprintf(stderr, "the stand-in service did not sign in both sides\n");
        return 1;
    }

    Run run;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    auto wiring = kiv::makeShellBridgeWiring(services);
    auto bridge = kiv::KivBridge::create(*wiring);
    auto view = std::make_shared<kiv::gtk::GtkKernelView>(bridge);
    bridge->setWebView(view);
    WebKitWebView* web = WEBKIT_WEB_VIEW(view->widget());
    g_signal_connect(web, "notify::title", G_CALLBACK(onTitle), &run);
    gtk_container_add(GTK_CONTAINER(window), view->widget());
    gtk_widget_show_all(window);
    webkit_web_view_load_html(web, measuringPage(calls).c_str(), "http://127.0.0.1/");
    gtk_main();
    if (!run.ok) return 1;

    std::vector<double> times = curlTimes(url, jar, calls);
    if (times.size() != static_cast<size_t>(calls)) {
        std::fprintf(stderr, "curl gave %zu times for %d calls\n", times.size(), calls);
        return 1;
    }
    const double curlMedian = median(times);
    std::printf("shell median_ms=%s calls=%d\ncurl median_ms=%s calls=%d\nadded_ms=%s\n", number(run.median).c_str(),
                run.calls, number(curlMedian).c_str(), calls, number(run.median - curlMedian).c_str());
    return 0;
}
