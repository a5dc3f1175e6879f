#pragma once
// Reading a proxy request ("/__kiv_proxy?url=…&h=…") into the request the proxy sends on.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/memory_budget.h"

namespace kiv::http {

struct HeaderField {
    std::string name;
    std::string value;
};

// Header fields in the order first set. Setting a field again replaces it in place (names
// compared without case), so the last value wins.
class HeaderFields {
public:
    void set(std::string name, std::string value);
    const HeaderField* find(std::string_view name) const;
    const std::vector<HeaderField>& fields() const { return fields_; }

private:
    std::vector<HeaderField> fields_;
};

struct ProxyRequest {
    std::string url;     // the target, as it reads
    std::string method;  // one of the forwarded methods
    HeaderFields headers;
    std::string body;
    MemoryBudget::Reservation bodyMemory;  // the body's share of the request bodies' allowance
};

// The outgoing request, or none when the proxy request must get the "bad proxy url" answer.
std::optional<ProxyRequest> buildProxyRequest(std::string_view requestText, std::string body);

}  // namespace kiv::http
