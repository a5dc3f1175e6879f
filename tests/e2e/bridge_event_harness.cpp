// The real app with two additions: once the reader reports "ready" the main window opens the
// kernel's console page, and once the console reports "ready" a speech finish is announced for an
// utterance of the main bridge, so the page event travels the real path (notification center,
// bridge observer, evaluate_javascript) into the real page.
#include <unistd.h>

#include <string>

#include "app/app_delegate.h"
#include "bridge/kiv_bridge.h"
#include "common/log.h"
#include "common/main_queue.h"
#include "common/notification_center.h"
#include "gtk/gtk_application.h"

int main(int argc, char** argv) {
    return kiv::gtk::runApplication(argc, argv, {.afterLaunch = [](kiv::AppDelegate& delegate) {
        std::weak_ptr<kiv::KivBridge> bridge = delegate.bridge();
        kiv::setLogSink([bridge](std::string_view line) {
            std::string text(line);
            std::string out = text + "\n";
            (void)!write(2, out.data(), out.size());
            if (text == "[JS] reader: ready") {
                kiv::runOnMain([bridge] {
                    if (auto b = bridge.lock()) b->notifyJS("location.assign('console.html');");
                });
                return;
            }
            if (text != "[JS] console: ready") return;
            kiv::runOnMain([bridge] {
                auto b = bridge.lock();
                if (!b) return;
                b->utterIds().insert("utt-e2e");
                kiv::NotificationCenter::shared().post(kiv::kivTtsFinished, "utt-e2e");
                // An id this bridge never started must not reach the page.
                kiv::NotificationCenter::shared().post(kiv::kivTtsFinished, "utt-foreign");
            });
        });
    }});
}
