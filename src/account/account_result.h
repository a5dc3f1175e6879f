#pragma once
// What every account operation ends with: the result map, or a failure whose message is what
// the page is shown.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kiv {

struct AccountFailure {
    std::string message;  // for the user; the page's error text
    std::string code;     // "E_URL", "E_NET", "E_HTTP" or the service's own "code"
    long status = 0;      // the HTTP status, 0 when no HTTP answer came

    bool operator==(const AccountFailure&) const = default;
};

struct AccountResult {
    nlohmann::json value = nlohmann::json::object();  // on success
    std::optional<AccountFailure> failure;

    bool ok() const { return !failure; }
    static AccountResult success(nlohmann::json value) { return {std::move(value), std::nullopt}; }
    static AccountResult failed(AccountFailure failure) { return {nlohmann::json::object(), std::move(failure)}; }
};

// Called exactly once per operation.
using AccountDone = std::function<void(AccountResult)>;

}  // namespace kiv
