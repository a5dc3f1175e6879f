#pragma once
// Where the shell's files live. Folders are created on demand; creation errors are ignored,
// as the callers fall back gracefully.
#include <string>

namespace kiv::paths {

// "VadIruzoz" inside the user's data folder (XDG_DATA_HOME), created with its parents.
std::string appDataDir();
// The folder of the running program.
std::string executableDir();
// The bundle's resources folder: <exe dir>/../share/lanjuan when it exists, else the exe's folder.
std::string resourcesDir();
std::string homeDir();
// The user's Downloads folder, else the home folder.
std::string downloadsDir();
// The folder for temporary files (TMPDIR, else /tmp).
std::string tempDir();
// "VadIruzoz/settings.json" inside the user's configuration folder.
std::string settingsFile();
// The account client's cookie jar, ".account-cookies" in the application data folder: the
// account client keeps it, the storage accounting counts and clears it with the web cookies.
std::string accountCookieJar();
// "import" in the application data folder: the copies of books handed over, which the local
// server serves and the storage accounting counts and clears.
std::string importDir();

// a + "/" + b with exactly one slash between them.
std::string join(const std::string& a, const std::string& b);

// Tests point the shell at their own trees; an empty path restores the default.
void overrideAppDataDir(std::string path);
void overrideResourcesDir(std::string path);

}  // namespace kiv::paths
