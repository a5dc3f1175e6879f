/*
 * Turns a finished exchange into a success or a failure. The transfer error is looked at first,
 * then the HTTP status alone decides the outcome; the body supplies only the payload or the
 * error's text and code. An unusable body counts as an empty object and does not turn a 2xx answer
 * into a failure.
 */
#include "account/service_answer.h"

#include "common/curl_error_text.h"
#include "common/json.h"

namespace kiv::account {
namespace {

// The object is handed on to the page, whose reply is written recursively; the service's answers
// are a few levels deep.
constexpr size_t kMaxAnswerDepth = 256;

nlohmann::json objectIn(const std::string& body) {
    // The depth is measured on the text, before the parser builds a value from it.
    if (body.empty() || json::nestsDeeperThan(body, kMaxAnswerDepth)) return nlohmann::json::object();
    auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, malformed JSON yields a discarded value, which is no object and so ends
    // up empty like an array would.
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

}  // namespace

AccountResult interpretAnswer(const AccountAnswer& answer, const net::NetworkPresence& networkAvailable) {
    if (answer.transfer != CURLE_OK)
        return AccountResult::failed(
            {"连不上澜庭百科：" + http::describeTransferError(answer.transfer, answer.osErrno, networkAvailable), "E_NET", 0});
    nlohmann::json object = objectIn(answer.body);
    if (answer.status >= 200 && answer.status <= 299) return AccountResult::success(std::move(object));

    std::string message;
    if (auto error = object.find("error"); error != object.end() && error->is_string())
        message = error->get<std::string>();
    else if (auto msg = object.find("msg"); msg != object.end() && msg->is_string())
        message = msg->get<std::string>();
    else
        message = "请求失败（HTTP " + std::to_string(answer.status) + "）";
    return AccountResult::failed({message, json::getString(object, "code", "E_HTTP"), answer.status});
}

}  // namespace kiv::account
