#pragma once
// The cookie store the web views share. The toolkit layer installs the one provider at start-up;
// headless runs have none.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::platform {

struct WebCookie {
    std::string name;
    std::string value;
    // With a leading dot the cookie also goes to the domain's subdomains; without, to that host only.
    std::string domain;
    std::string path = "/";
    std::optional<int64_t> expires;  // seconds since 1970; none: the cookie ends with the session
    bool secure = false;
    bool httpOnly = false;

    bool operator==(const WebCookie&) const = default;
};

class WebCookieStore {
public:
    virtual ~WebCookieStore() = default;
    // Main thread. Stores every cookie (replacing one of the same name, domain and path); `done`
    // runs once on the main thread after the last of them is stored, at once for none.
    virtual void add(const std::vector<WebCookie>& cookies, std::function<void()> done) = 0;
    // Main thread. Deletes every stored cookie for which `matches` holds, without waiting.
    virtual void removeWhere(std::function<bool(const WebCookie&)> matches) = 0;
};

std::shared_ptr<WebCookieStore> webCookieStore();
void setWebCookieStore(std::shared_ptr<WebCookieStore> store);

}  // namespace kiv::platform
