// Books the desktop hands to the running shell: imported like the import panel's books and
// announced to the kernel when it is ready for them.
#include "app/app_delegate.h"
#include "bridge/kiv_bridge.h"
#include "common/main_queue.h"
#include "common/paths.h"
#include "common/work_pool.h"
#include "files/file_exchange_files.h"
#include "files/opened_books.h"

namespace kiv {

void AppDelegate::openFiles(std::vector<std::string> paths) {
    if (window_) window_->present();
    if (paths.empty()) return;
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    // Names take the moment of the hand-over, as the panel's take the moment it closed.
    runBlocking(
        [weakSelf, paths = std::move(paths), folder = paths::importDir(), seconds = secondsSince1970()] {
            auto event = importOpenedBooks(paths, folder, seconds);
            if (!event) return;
            runOnMain([weakSelf, event = std::move(*event)]() mutable {
                if (auto self = weakSelf.lock()) self->kernel_->raiseEvent(std::move(event));
            });
        },
        Priority::UserInitiated);
}

}  // namespace kiv
