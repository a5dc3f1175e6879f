#pragma once
// In-process publish/subscribe for shell notifications: a name, an optional object and a
// user-information map. Observers registered for the main queue run on the main context.
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kiv {

struct Notification {
    std::string name;
    nlohmann::json object;    // null when there is none
    nlohmann::json userInfo;  // an object, or null when there is none
};

// Shell notification names.
inline constexpr const char* kivHttpReady = "KivHttpServerReady";
inline constexpr const char* kivMiniWindow = "KivMiniWindow";
inline constexpr const char* kivBrowserOpen = "KivBrowserOpen";
inline constexpr const char* kivBrowser = "KivBrowser";
inline constexpr const char* kivAlwaysTop = "KivAlwaysTop";
inline constexpr const char* kivChrome = "KivChrome";
inline constexpr const char* kivTtsFinished = "KivTtsFinished";

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    enum class Delivery { PostingThread, MainQueue };

    static NotificationCenter& shared();

    // Observers are never removed; an observer that outlives its owner holds it weakly.
    void addObserver(std::string name, Delivery delivery, Observer observer);

    // Runs posting-thread observers now and queues main-queue observers.
    void post(const std::string& name, nlohmann::json object = nullptr, nlohmann::json userInfo = nullptr);

private:
    struct Entry {
        std::string name;
        Delivery delivery;
        Observer observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace kiv
