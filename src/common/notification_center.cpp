/*
 * Hands named notes to the observers registered for that name. Posting copies the matching entries
 * under the mutex and calls them after releasing it, so an observer may itself post or register
 * without deadlocking.
 */
#include "common/notification_center.h"

#include "common/main_queue.h"

namespace kiv {

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(std::string name, Delivery delivery, Observer observer) {
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(name), delivery, std::move(observer)});
}

void NotificationCenter::post(const std::string& name, nlohmann::json object, nlohmann::json userInfo) {
    std::vector<Entry> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e.name == name) matching.push_back(e);
    }
    if (matching.empty()) return;
    // Queued observers outlive this call, so they share ownership of one immutable note.
    auto note = std::make_shared<const Notification>(Notification{name, std::move(object), std::move(userInfo)});
    for (auto& e : matching) {
        if (e.delivery == Delivery::PostingThread) {
            e.observer(*note);
        } else {
            runOnMain([observer = std::move(e.observer), note] { observer(*note); });
        }
    }
}

}  // namespace kiv
