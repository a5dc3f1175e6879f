/*
 * Holds the cookie store in an atomic shared pointer: readers need no lock, and a loaded store
 * outlives its replacement.
 */
#include "platform/web_cookie_store.h"

#include <atomic>

namespace kiv::platform {
namespace {

std::atomic<std::shared_ptr<WebCookieStore>> installed;

}  // namespace

std::shared_ptr<WebCookieStore> webCookieStore() { return installed.load(); }

void setWebCookieStore(std::shared_ptr<WebCookieStore> store) { installed.store(std::move(store)); }

}  // namespace kiv::platform
