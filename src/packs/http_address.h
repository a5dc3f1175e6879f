#pragma once
#include <string>

namespace kiv::KivAssets {

// Text that reads as an address whose scheme is exactly "http" or "https" and that names a host:
// the only addresses the manifest and the downloads are fetched from.
bool isHttpAddress(const std::string& text);

}  // namespace kiv::KivAssets
