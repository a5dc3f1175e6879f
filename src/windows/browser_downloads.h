#pragma once
// Downloads of the browser pane: each is saved into the download folder under its cleaned name
// and then handed to the main kernel, content included, as an onBrowserDownload event.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/browser_view.h"

namespace kiv {

// Files above this size reach the kernel with their name and type only.
inline constexpr uint64_t kMaxDeliveredDownloadBytes = 30ull * 1024 * 1024;

// A download that has finished: the name the site suggested (unchanged), its MIME type and the
// file it was saved to.
struct FinishedDownload {
    std::string name;
    std::string mime;
    std::string file;
};

// The file a download is saved to in `folder`: the folder joined with the cleaned name, or, when
// that file exists, the first free "name (n).ext". The folder is created with its parents and
// the file is reserved empty, so that overlapping downloads never share one; none when that fails.
// File work: not for the main thread.
std::optional<std::string> reserveDownloadFile(const std::string& folder, const std::string& suggestedName);

class BrowserDownloadDelegate : public std::enable_shared_from_this<BrowserDownloadDelegate> {
public:
    using OnFinish = std::function<void(FinishedDownload)>;

    // `folder` is asked for the download folder as each download starts; `onFinish` runs on the
    // main thread for each download that finished.
    BrowserDownloadDelegate(std::function<std::string()> folder, OnFinish onFinish)
        : folder_(std::move(folder)), onFinish_(std::move(onFinish)) {}

    // The handlers of one new download. Each download keeps its own name, type and file, so
    // overlapping downloads each report their own.
    platform::DownloadHandlers start();

private:
    std::function<std::string()> folder_;
    OnFinish onFinish_;
};

// The page event for a finished download; `base64` is "" for a file above the limit.
std::string browserDownloadScript(const std::string& name, const std::string& mime, const std::string& base64);

// Reads the saved file off the main thread and hands the event's script to `raise` on the main
// thread. One file is read at a time, and the next only once the last script has been raised,
// so at most one file's content is in memory. An unreadable file raises nothing.
void deliverDownload(FinishedDownload download, std::function<void(std::string script)> raise);

}  // namespace kiv
