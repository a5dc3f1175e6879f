// The shell's HTTP server on its own, for the side-by-side benchmark. Serves <dir>/www and keeps
// its state files in <data dir>; prints the port once listening and runs until SIGTERM/SIGINT.
#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>

#include "common/paths.h"
#include "server/kiv_http_server.h"
#include "server/proxy_session.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <resources dir> <data dir>\n", argv[0]);
        return 2;
    }
    kiv::paths::overrideResourcesDir(argv[1]);
    kiv::paths::overrideAppDataDir(argv[2]);
    // Never destroyed, as in the shell: workers may still be writing answers while it exits.
    auto& server = *new kiv::KivHttpServer(*new kiv::http::ProxySession(kiv::net::systemNetworkPresence()));
    server.start();
    if (server.port() == 0) return 1;
    std::printf("%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto quit = [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGTERM, quit, loop);
    g_unix_signal_add(SIGINT, quit, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
