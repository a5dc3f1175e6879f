#pragma once
// How an answer of the account service becomes an operation's result.
#include "account/account_exchange.h"
#include "account/account_result.h"
#include "common/network_state.h"

namespace kiv::account {

// A failed transfer is "连不上澜庭百科：" and the transfer error (E_NET). A 2xx answer is a success
// with the JSON object it carried, else an empty object. Any other status is a failure with the
// object's "error" or "msg" text and its "code" when given, else "请求失败（HTTP n）" and E_HTTP.
AccountResult interpretAnswer(const AccountAnswer& answer, const net::NetworkPresence& networkAvailable);

}  // namespace kiv::account
