/*
 * Takes from a request just the call's id and a weak handle on its bridge, so that the answer can
 * be given after the request itself is gone.
 */
#include "bridge/later_reply.h"

#include "bridge/kiv_bridge.h"

namespace kiv {

LaterReply::LaterReply(const BridgeRequest& request) : bridge_(request.bridge.weak()), id_(request.id) {}

void LaterReply::operator()(const Answer& answer) const { KivBridge::replyTo(bridge_, id_, answer.ok, answer.value); }

void answerFromBlockingWork(const BridgeRequest& request, std::function<Answer()> work, Priority priority) {
    // The LaterReply is made before the work is queued, while the request is still valid; the
    // lambda keeps no reference to the request.
    runBlocking([reply = LaterReply(request), work = std::move(work)] { reply(work()); }, priority);
}

}  // namespace kiv
