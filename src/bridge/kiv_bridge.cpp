/*
 * Joins one web view's page to the dispatch table and to the shell's notifications. Message bodies
 * go in through the two didReceive functions; answers and events go out as short scripts that the
 * view evaluates. Both outward paths end in the static notifyJS, which looks up the bridge and the
 * view only when its queued work runs on the main thread. Finished speech is matched to a bridge
 * by the utterance ids that bridge holds.
 */
#include "bridge/kiv_bridge.h"

#include "bridge/bridge_dispatch.h"
#include "bridge/capability_claims.h"
#include "bridge/run_secret.h"
#include "common/log.h"
#include "common/main_queue.h"
#include "common/notification_center.h"

namespace kiv {
namespace {

// The leading test makes the script do nothing in a page where __kivFinish was never defined. The
// id goes through jsString, so a quote inside it cannot end the literal. For id r3, ok true and
// value 5 the text is: window.__kivFinish && window.__kivFinish("r3", true, 5);
std::string replyScript(const std::string& id, bool ok, const nlohmann::json& value) {
    return "window.__kivFinish && window.__kivFinish(" + jsString(id) + ", " + (ok ? "true" : "false") + ", " +
           jsLiteral(value) + ");";
}

// Each link is tested before it is used, as a page without KivNative or without onTtsDone would
// otherwise throw on the call.
std::string speechFinishedScript(const std::string& utteranceId) {
    return "window.KivNative && window.KivNative.onTtsDone && window.KivNative.onTtsDone(" + jsString(utteranceId) +
           ");";
}

}  // namespace

std::shared_ptr<KivBridge> KivBridge::create(const BridgeWiring& wiring) {
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<KivBridge> bridge(new KivBridge(wiring));
    // Must follow the construction of the shared_ptr: inside the constructor weak() would still be
    // empty, and the observer could never lock it.
    bridge->observeSpeechFinished();
    return bridge;
}

// The callback captures the bridge weakly, so being registered does not keep a closed window's
// bridge alive; once the bridge is gone the callback returns at the failed lock.
void KivBridge::observeSpeechFinished() {
    NotificationCenter::shared().addObserver(
        kivTtsFinished, NotificationCenter::Delivery::MainQueue, [weak = weak()](const Notification& note) {
            auto self = weak.lock();
            if (!self) return;
            // get_ref throws when the value is not a string, so the type is tested first.
            if (!note.object.is_string()) return;
            const auto& id = note.object.get_ref<const std::string&>();
            // Only the bridge that started the utterance tells its page; the other window's
            // bridge sees the same notification and stays quiet.
            if (id.empty() || self->utterIds_.erase(id) == 0) return;
            // The id refers to the notification's own text, not to the set element just erased, so
            // it is still valid here. As the erase took the id out, a repeated notification for
            // the same utterance sends nothing more.
            self->notifyJS(speechFinishedScript(id));
        });
}

void KivBridge::didReceiveScriptMessage(const std::string& body) {
    // The dispatch stands on the left of the || so that it runs for every message, whatever
    // dropLogged_ says. The log line is reached only for a message without the secret while
    // dropLogged_ is false; pageLoadStarted clears the flag again.
    if (dispatchPageMessage(*this, body, wiring_.methods) != PageMessageOutcome::WithoutSecret || dropLogged_) return;
    dropLogged_ = true;
    logLine("[KivBridge] 已丢弃不带本次运行凭据的消息（来自非内核页面？本页不再重复记录）");
}

void KivBridge::didReceive(const std::string& body) { dispatchBridgeMessage(*this, body, wiring_.methods); }

void KivBridge::reply(const std::optional<std::string>& id, bool ok, const nlohmann::json& value) {
    replyTo(weak(), id, ok, value);
}

void KivBridge::notifyJS(std::string script) { notifyJS(weak(), std::move(script)); }

void KivBridge::replyTo(const std::weak_ptr<KivBridge>& bridge, const std::optional<std::string>& id, bool ok,
                        const nlohmann::json& value) {
    // A call without an id has no pending promise in the page, so nothing is encoded or queued for
    // it.
    if (!id) return;
    // The script is built here so that large values are encoded off the main thread.
    notifyJS(bridge, replyScript(*id, ok, value));
}

void KivBridge::notifyJS(const std::weak_ptr<KivBridge>& bridge, std::string script) {
    runOnMain([bridge, script = std::move(script)] {
        // Locked inside the queued work rather than before it: if this becomes the last reference,
        // the bridge is destroyed on the main thread.
        auto self = bridge.lock();
        if (!self) return;
        // The view is held weakly too, so a bridge that outlives its view drops the script.
        if (auto view = self->webView_.lock()) view->evaluateJavaScript(script);
    });
}

void KivBridge::post(const std::string& name, const nlohmann::json& args) {
    // Arguments that are not an object, such as an array, are replaced by an empty object, because
    // setting a member by name on an array throws.
    nlohmann::json info = args.is_object() ? args : nlohmann::json::object();
    // Set after the copy, so it replaces a "src" that the caller put in the arguments.
    info["src"] = sourceTag_;
    NotificationCenter::shared().post(name, nullptr, std::move(info));
}

PageScript KivBridge::userScript() const {
    // Fetched once and used for both results, so the script's own origin check and the allow list
    // describe the same origins. The function is called anew each time, so a later page script can
    // carry newer values.
    PageScriptValues values = wiring_.pageScriptValues();
    return {buildPageScript(values, capabilityClaims(wiring_.methods), bridgeRunSecret()), pageScriptAllowList(values)};
}

}  // namespace kiv
