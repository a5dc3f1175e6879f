#pragma once
// The pack server's manifest address used while the user has set none. The build can replace
// it with -DLANJUAN_DEFAULT_MANIFEST_URL="...".
#include <string_view>

#ifndef LANJUAN_DEFAULT_MANIFEST_URL
#define LANJUAN_DEFAULT_MANIFEST_URL "https://packs.vadiruzoz.com/api/manifest"
#endif

namespace kiv::KivAssets {

inline constexpr std::string_view defaultManifestURL = LANJUAN_DEFAULT_MANIFEST_URL;

}  // namespace kiv::KivAssets
