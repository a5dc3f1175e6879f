// The shell's side of the windows benchmark: the real app, where SIGUSR2 opens the mini window
// on a book and SIGHUP shows the browser pane on the address given as the first argument,
// both as the kernel's commands would. The mini window's "页面加载完成" line is followed by a
// "mini loaded: N ms" line, N counted from the signal; the pane's finished load is the
// "didFinish" line of the browser log named by the second argument.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <string>

#include "app/app_delegate.h"
#include "common/log.h"
#include "common/notification_center.h"
#include "gtk/gtk_application.h"

namespace {

std::string paneAddress;
gint64 openedAt = 0;

gboolean openMini(gpointer) {
    openedAt = g_get_monotonic_time();
    kiv::NotificationCenter::shared().post(kiv::kivMiniWindow, nullptr,
                                           {{"on", true}, {"top", false}, {"book", "bench"}, {"src", "main"}});
    return G_SOURCE_CONTINUE;
}

gboolean showPane(gpointer) {
    kiv::NotificationCenter::shared().post(
        kiv::kivBrowser, nullptr,
        {{"op", "load"}, {"rect", {{"x", 0}, {"y", 300}, {"w", 800}, {"h", 500}}}, {"url", paneAddress}, {"src", "main"}});
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        g_printerr("usage: %s PANE_URL BROWSER_LOG\n", argv[0]);
        return 2;
    }
    paneAddress = argv[1];
    const std::string browserLog = argv[2];
    kiv::setLogSink([](std::string_view line) {
        std::string out = std::string(line) + "\n";
        if (line.find("页面加载完成: ") != std::string_view::npos && line.find("mini=1") != std::string_view::npos)
            out += "mini loaded: " + std::to_string((g_get_monotonic_time() - openedAt) / 1000) + " ms\n";
        (void)!write(2, out.data(), out.size());
    });
    kiv::gtk::LaunchHooks hooks;
    hooks.delegateOptions.browserLogPath = browserLog;
    hooks.beforeLaunch = [](kiv::AppDelegate&) {
        g_unix_signal_add(SIGUSR2, openMini, nullptr);
        g_unix_signal_add(SIGHUP, showPane, nullptr);
    };
    char* args[] = {argv[0], nullptr};
    return kiv::gtk::runApplication(1, args, hooks);
}
