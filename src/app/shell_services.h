#pragma once
// The long-lived services the composition root makes and hands to the rows and the delegate.
#include "account/kiv_account.h"
#include "common/network_state.h"
#include "llm/kiv_llm.h"
#include "packs/kiv_asset_downloader.h"
#include "server/kiv_http_server.h"
#include "speech/voice_list.h"

namespace kiv {

// Everything here outlives the wiring, the delegate and the bridges that use it.
struct ShellServices {
    KivHttpServer& server;
    KivAssetDownloader& downloader;
    net::NetworkPresence networkAvailable;
    KivAccount& account;
    speech::VoiceList& voices;
    KivLlm& llm;
};

// The services of the process, made once: by the composition root, or by a test program or a
// benchmark standing in for it. The server and its proxy, the pack downloader, the account client
// (the settings store, the jar file ".account-cookies" in the application data folder), the
// system voice list and the model servers' manager. Never destroyed: answers, downloads,
// readings and model starts may still be under way on other threads while the process exits
// (the termination step has stopped the model servers by then).
const ShellServices& makeProcessServices();

}  // namespace kiv
