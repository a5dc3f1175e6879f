#include "platform/web_cookie_store.h"

#include <mutex>

namespace kiv::platform {
namespace {

std::mutex storeMutex;
std::shared_ptr<WebCookieStore> installed;

}  // namespace

std::shared_ptr<WebCookieStore> webCookieStore() {
    std::lock_guard lock(storeMutex);
    return installed;
}

void setWebCookieStore(std::shared_ptr<WebCookieStore> store) {
    std::lock_guard lock(storeMutex);
    installed = std::move(store);
}

}  // namespace kiv::platform
