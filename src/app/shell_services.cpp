#include "app/shell_services.h"

#include <atomic>

#include "common/paths.h"
#include "common/settings.h"
#include "server/proxy_session.h"

namespace kiv {

const ShellServices& makeProcessServices() {
    const net::NetworkPresence networkAvailable = net::systemNetworkPresence();
    auto* proxy = new http::ProxySession(networkAvailable);
    auto* services = new ShellServices{
        .server = *new KivHttpServer(*proxy),
        .downloader = *new KivAssetDownloader(networkAvailable),
        .networkAvailable = networkAvailable,
        .account = *new KivAccount(Settings::shared(), paths::accountCookieJar(), networkAvailable),
        .voices = *new speech::VoiceList(speech::listSystemVoices),
        .llm = *new KivLlm(),
    };
    // Held in static storage too, so that at exit what is never destroyed still counts as
    // reachable, not as a leak, whether or not its caller keeps it there.
    static std::atomic<const ShellServices*> made;
    made = services;
    return *services;
}

}  // namespace kiv
