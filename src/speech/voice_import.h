#pragma once
// The user's own Piper voices: zips unpacked into a folder of their own under the voices
// folder, and the listing of the models in a folder.
#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

namespace kiv::speech {

// "VadIruzoz/voices" in the user's data folder.
std::string voicesDir();

struct ImportResult {
    bool ok = false;
    std::string value;  // the new folder, or the failure text
};

// Blocking. Unpacks into voicesDir()/<seconds since 1970>, with "-2", "-3"… added when an
// import of the same second already has that folder. An archive that is damaged or holds an
// entry that would land outside the new folder is refused and leaves nothing behind.
ImportResult importVoiceZip(const std::string& zipPath, std::time_t now = std::time(nullptr));

// The ".onnx" models of resolveModelsDir(folder), sorted by file name, with display names.
nlohmann::json piperModelList(const std::string& folder);

}  // namespace kiv::speech
