// Page-measured round trips through a real WebKitGTK web view.
//   bridge_bench shell N [EXPR] — a NativeBridge call through the shell's bridge and page script:
//                                 EXPR, a promise expression, by default "llmStatus"
//   bridge_bench echo N          — a bare handler that only echoes each message back with evaluate_javascript
// Prints one line: "<mode> calls=N seconds=S rate=R median_ms=M".
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/bridge_wiring.h"
#include "bridge/kiv_bridge.h"
#include "common/glib_ptr.h"
#include "gtk/gtk_kernel_view.h"

namespace {

// The loop both pages run: sequential calls, each awaited, timed in the page. The engine
// coarsens performance.now() to whole milliseconds, so the median round trip is taken over
// batches of 50 calls rather than single calls.
std::string measuringPage(const std::string& callExpression, int calls) {
    return R"(<!doctype html><meta charset="utf-8"><body><script>
(async function () {
  const batch = 50, batches = Math.max(1, Math.floor()" + std::to_string(calls) + R"( / batch)), n = batch * batches;
  for (let i = 0; i < 200; i++) await )" + callExpression + R"(;
  const perCall = new Float64Array(batches);
  const start = performance.now();
  for (let b = 0; b < batches; b++) {
    const t0 = performance.now();
    for (let i = 0; i < batch; i++) await )" + callExpression + R"(;
    perCall[b] = (performance.now() - t0) / batch;
  }
  const total = (performance.now() - start) / 1000;
  perCall.sort();
  document.title = "done " + n + " " + total + " " + perCall[batches >> 1];
})();
</script>)";
}

struct Run {
    std::string mode;
    WebKitWebView* view = nullptr;
};

void onTitle(GObject* object, GParamSpec*, gpointer data) {
    auto* run = static_cast<Run*>(data);
    const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(object));
    int n = 0;
    double seconds = 0, median = 0;
    if (!title || std::sscanf(title, "done %d %lf %lf", &n, &seconds, &median) != 3) return;
    std::printf("%s calls=%d seconds=%.3f rate=%.1f median_ms=%.4f\n", run->mode.c_str(), n, seconds, n / seconds,
                median);
    std::fflush(stdout);
    gtk_main_quit();
}

// The floor: the engine's own message channel and evaluate_javascript, nothing else.
void onEcho(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    kiv::GCharPtr id(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
    std::string script = "window.__echo(" + std::string(id.get()) + ");";
    webkit_web_view_evaluate_javascript(run->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

const char* echoPrelude = R"(<script>
let next = 0; const waiting = new Map();
window.__echo = (id) => { const r = waiting.get(id); waiting.delete(id); r(); };
function echoCall() { return new Promise((resolve) => { const id = ++next; waiting.set(id, resolve);
  window.webkit.messageHandlers.echo.postMessage(String(id)); }); }
</script>)";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s shell|echo [calls] [expression]\n", argv[0]);
        return 2;
    }
    gtk_init(nullptr, nullptr);
    Run run{argv[1]};
    int calls = argc > 2 ? std::atoi(argv[2]) : 5000;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);

    auto wiring = kiv::makeShellBridgeWiring(kiv::makeProcessServices());
    std::shared_ptr<kiv::KivBridge> bridge;
    std::shared_ptr<kiv::gtk::GtkKernelView> kernelView;
    std::string page;
    if (run.mode == "shell") {
        bridge = kiv::KivBridge::create(*wiring);
        kernelView = std::make_shared<kiv::gtk::GtkKernelView>(bridge);
        kiv::PageScript script = bridge->userScript();
        kernelView->setUserScript(script.source, script.allowList);
        bridge->setWebView(kernelView);
        run.view = WEBKIT_WEB_VIEW(kernelView->widget());
        page = measuringPage(argc > 3 ? argv[3] : "window.__KIV_LLM.status()", calls);
    } else if (run.mode == "echo") {
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        g_signal_connect(content, "script-message-received::echo", G_CALLBACK(onEcho), &run);
        webkit_user_content_manager_register_script_message_handler(content, "echo");
        run.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
        g_object_unref(content);
        page = echoPrelude + measuringPage("echoCall()", calls);
    } else {
        std::fprintf(stderr, "unknown mode %s\n", argv[1]);
        return 2;
    }
    g_signal_connect(run.view, "notify::title", G_CALLBACK(onTitle), &run);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
    gtk_widget_show_all(window);
    webkit_web_view_load_html(run.view, page.c_str(), "http://127.0.0.1/");
    gtk_main();
    return 0;
}
