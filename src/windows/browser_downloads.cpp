/*
 * Carries a browser download from the platform's first callback to the event script raised for the
 * page. start() builds the callbacks of one download: the first reserves an empty file off the
 * main thread, the others end the download by reporting it or clearing up. They share one
 * FinishedDownload record, and an empty file field in it means that nothing was reserved.
 * deliverDownload is a separate, later step that reads the saved file on a serial queue.
 */
#include "windows/browser_downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>

#include "bridge/kiv_bridge.h"
#include "common/base64.h"
#include "common/log.h"
#include "common/main_queue.h"
#include "common/paths.h"
#include "common/positioned_io.h"
#include "common/serial_queue.h"
#include "common/unique_fd.h"
#include "common/work_pool.h"
#include "files/browser_window_helper.h"

namespace kiv {
namespace {

// The plain name is tried as number 0, so a folder gets up to 1001 tries.
constexpr int kMaxNumberedNames = 1000;

// "name (n).ext", its stem cut at a character's boundary to keep it a valid file name.
std::string numberedName(const std::string& name, int n) {
    // The number goes before the last dot: "a.tar.gz" with 2 gives "a.tar (2).gz". A name without
    // a dot, or with its only dot in front such as ".profile", gets it at the end.
    size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string::npos) dot = name.size();
    const std::string tail = " (" + std::to_string(n) + ")" + name.substr(dot);
    constexpr size_t most = BrowserWindowHelper::kMaxFileNameBytes;
    // Only the stem is shortened, the number and extension stay whole. The comparison keeps the
    // unsigned subtraction from wrapping when the tail alone exceeds the limit.
    const size_t room = most > tail.size() ? most - tail.size() : 0;
    return BrowserWindowHelper::cutToBytes(name.substr(0, dot), room) + tail;
}

// The content to deliver: the file's bytes in Base64, "" above the limit; none when unreadable.
std::optional<std::string> deliveredContent(const std::string& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    // Kind and size are taken from the open descriptor, so they describe the very file that is
    // read even if the path is replaced meanwhile.
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const auto size = static_cast<uint64_t>(info.st_size);
    if (size > kMaxDeliveredDownloadBytes) return std::string();
    std::string bytes(size, '\0');
    if (size > 0 && !readFullyAt(fd.get(), bytes.data(), bytes.size(), 0)) return std::nullopt;
    return encodeBase64(bytes);
}

// One delivery at a time: each holds a whole file and its Base64 text.
SerialQueue& deliveries() {
    static SerialQueue queue(Priority::UserInitiated);
    return queue;
}

}  // namespace

std::optional<std::string> reserveDownloadFile(const std::string& folder, const std::string& suggestedName) {
    std::error_code ignored;
    // An error here needs no handling of its own: without the folder the open below fails and is
    // logged.
    std::filesystem::create_directories(folder, ignored);
    const std::string name = BrowserWindowHelper::sanitize(suggestedName);
    for (int n = 0; n <= kMaxNumberedNames; ++n) {
        const std::string file = paths::join(folder, n == 0 ? name : numberedName(name, n));
        // O_EXCL makes the check and the creation one step, so two downloads cannot both take a
        // name. A symbolic link in the way also counts as an existing name.
        UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd) return file;
        // Only a taken name is worth another number; other errors end the search at once.
        if (errno != EEXIST) {
            logLine("[KivApp] 下载无法保存到 " + file + "：" + std::strerror(errno));
            return std::nullopt;
        }
    }
    logLine("[KivApp] 下载无法保存：" + folder + " 里同名文件太多");
    return std::nullopt;
}

platform::DownloadHandlers BrowserDownloadDelegate::start() {
    auto record = std::make_shared<FinishedDownload>();
    // Held weakly so that the handlers don't keep the delegate alive. The delegate must be owned
    // by a shared_ptr, otherwise this pointer is empty and each download is refused.
    std::weak_ptr<BrowserDownloadDelegate> weak = weak_from_this();
    platform::DownloadHandlers handlers;
    handlers.destination = [weak, record](const std::string& name, const std::string& mime,
                                          std::function<void(std::optional<std::string>)> answer) {
        auto self = weak.lock();
        if (!self) {
            answer(std::nullopt);
            return;
        }
        record->name = name;
        record->mime = mime;
        // The folder function is copied into the job and called on the background thread, so it
        // must be fit to run there.
        runInBackground(
            [folder = self->folder_, name, record, answer = std::move(answer)] {
                auto file = reserveDownloadFile(folder(), name);
                // The path is recorded before the platform gets its answer, so the ending
                // callbacks find it set.
                runOnMain([record, answer, file] {
                    if (file) record->file = *file;
                    answer(file);
                });
            },
            Priority::UserInitiated);
    };
    handlers.finished = [weak, record] {
        auto self = weak.lock();
        if (self && !record->file.empty() && self->onFinish_) self->onFinish_(*record);
    };
    // Captures the record alone, so the reserved file is removed even when the delegate is gone.
    handlers.failed = [record] {
        if (record->file.empty()) return;
        // The platform discards its partial data; the empty file reserved for it goes too.
        runInBackground([file = record->file] {
            struct stat info {};
            if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) ::unlink(file.c_str());
        });
    };
    return handlers;
}

std::string browserDownloadScript(const std::string& name, const std::string& mime, const std::string& base64) {
    return "window.KivNative && window.KivNative.onBrowserDownload && window.KivNative.onBrowserDownload(" +
           jsString(name) + ", " + jsString(mime) + ", " + jsString(base64) + ");";
}

void deliverDownload(FinishedDownload download, std::function<void(std::string script)> raise) {
    deliveries().submit([download = std::move(download), raise = std::move(raise)] {
        auto content = deliveredContent(download.file);
        if (!content) {
            logLine("[KivApp] 下载的文件无法读取：" + download.file);
            return;
        }
        auto raised = std::make_shared<std::promise<void>>();
        auto done = raised->get_future();
        // The promise is moved into the job, leaving no owner here. A second owner would keep it
        // unbroken if the job were dropped, and the wait below would never end.
        runOnMain([raised = std::move(raised), raise, script = browserDownloadScript(download.name, download.mime, *content)]() mutable {
            raise(std::move(script));
            raised->set_value();
        });
        // The script holds its own copy of the text, so this one is released before the wait; 30
        // MiB of file make about 40 MiB of Base64.
        content.reset();
        // Also returns when the main queue drops the job unrun: the promise is then broken.
        done.wait();
    });
}

}  // namespace kiv
