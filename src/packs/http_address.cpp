/*
 * Decides which addresses may be fetched, refusing text that the strict parser cannot read.
 */
#include "packs/http_address.h"

#include "common/url.h"

namespace kiv::KivAssets {

bool isHttpAddress(const std::string& text) {
    auto parts = parseUrlStrict(text);
    return parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
}

}  // namespace kiv::KivAssets
