#include "app/shell_services.h"

#include "common/paths.h"
#include "common/settings.h"
#include "server/proxy_session.h"

namespace kiv {

const ShellServices& makeProcessServices() {
    const net::NetworkPresence networkAvailable = net::systemNetworkPresence();
    auto* proxy = new http::ProxySession(networkAvailable);
    return *new ShellServices{
        .server = *new KivHttpServer(*proxy),
        .downloader = *new KivAssetDownloader(networkAvailable),
        .networkAvailable = networkAvailable,
        .account = *new KivAccount(Settings::shared(), paths::accountCookieJar(), networkAvailable),
        .voices = *new speech::VoiceList(speech::listSystemVoices),
        .llm = *new KivLlm(),
    };
}

}  // namespace kiv
