// Speech figures:
//   speech_bench melo N     — N sequential NativeBridge.tts.synthMelo calls in a real web view,
//                             each timed in the page; prints "melo calls=N median_ms=M"
//   speech_bench base64 F R — the Base64 encoder over file F, R rounds; prints "base64 bytes=B median_ms=M"
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/bridge_wiring.h"
#include "bridge/kiv_bridge.h"
#include "common/base64.h"
#include "common/files.h"
#include "gtk/gtk_kernel_view.h"

namespace {

// Three untimed calls warm the synthesiser up before the clock starts. The loop index goes into
// the spoken text, so no two timed calls ask for the same sentence. A falsy result, or one shorter
// than 100, ends the run as "failed". The result leaves the page through its title, which onTitle
// reads; with 50 calls the median is times[25] after sorting.
std::string measuringPage(int calls) {
    return R"(<!doctype html><meta charset="utf-8"><body><script>
(async function () {
  const n = )" + std::to_string(calls) + R"(, times = [];
  for (let i = 0; i < 3; i++) await NativeBridge.tts.synthMelo("预热", 0, 1);
  for (let i = 0; i < n; i++) {
    const t0 = performance.now();
    const wav = await NativeBridge.tts.synthMelo("第" + i + "句", 0, 1);
    times.push(performance.now() - t0);
    if (!wav || wav.length < 100) { document.title = "failed"; return; }
  }
  times.sort((a, b) => a - b);
  document.title = "done " + n + " " + times[n >> 1];
})().catch((e) => { document.title = "failed " + e.message; });
</script>)";
}

// Failure exits the process here, because melo returns 0 once its main loop ends.
void onTitle(GObject* object, GParamSpec*, gpointer) {
    const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(object));
    int n = 0;
    double median = 0;
    if (title && std::string(title).starts_with("failed")) {
        std::fprintf(stderr, "%s\n", title);
        std::exit(1);
    }
    // A title without both numbers is ignored and the main loop keeps running.
    if (!title || std::sscanf(title, "done %d %lf", &n, &median) != 2) return;
    std::printf("melo calls=%d median_ms=%.3f\n", n, median);
    std::fflush(stdout);
    gtk_main_quit();
}

int melo(int calls) {
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto wiring = kiv::makeShellBridgeWiring(kiv::makeProcessServices());
    auto bridge = kiv::KivBridge::create(*wiring);
    auto kernelView = std::make_shared<kiv::gtk::GtkKernelView>(bridge);
    bridge->setWebView(kernelView);
    auto* view = WEBKIT_WEB_VIEW(kernelView->widget());
    // Connected before the page is loaded, so no title it sets can be missed.
    g_signal_connect(view, "notify::title", G_CALLBACK(onTitle), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_html(view, measuringPage(calls).c_str(), "http://127.0.0.1/");
    gtk_main();
    return 0;
}

// The file is read once, outside the timed part, so the figures cover encoding alone.
int base64(const char* path, int rounds) {
    auto bytes = kiv::files::read(path);
    if (!bytes) return 1;
    std::vector<double> times;
    size_t length = 0;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        // Summing the sizes uses each result; dividing by the rounds later gives one encoding's
        // length, as 5 rounds of 4,000 characters add up to 20,000 and print 4,000.
        length += kiv::encodeBase64(*bytes).size();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    // The middle is taken by index: the third of 5 times, or the upper of the two middle ones when
    // the count is even.
    std::sort(times.begin(), times.end());
    std::printf("base64 bytes=%zu chars=%zu median_ms=%.3f\n", bytes->size(), length / rounds, times[times.size() / 2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "melo") return melo(argc > 2 ? std::atoi(argv[2]) : 50);
    // Without a file name this mode falls through to the usage line and exit code 2.
    if (mode == "base64" && argc > 2) return base64(argv[2], argc > 3 ? std::atoi(argv[3]) : 5);
    std::fprintf(stderr, "usage: %s melo [calls] | base64 FILE [rounds]\n", argv[0]);
    return 2;
}
