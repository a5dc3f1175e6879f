#include "storage/storage_clear.h"

#include <algorithm>
#include <future>
#include <set>

#include "common/log.h"
#include "common/main_queue.h"
#include "common/paths.h"
#include "common/timer.h"
#include "common/work_pool.h"
#include "packs/kiv_assets.h"
#include "storage/folder_walk.h"

namespace kiv::storage {
namespace {

using nlohmann::json;
using platform::SiteDataRemoval;
using platform::SiteDataType;

// Imported copies changed this recently may still be in use by an import under way.
constexpr double kImportClearAge = 600;
// The account client forgets on its own thread, between two answers at most.
constexpr auto kAccountForgetWait = std::chrono::seconds(10);

// What the engine itself removes, in this order; the engine files site data by host, so the
// current origin's Cache Storage and service workers go for every port of 127.0.0.1.
std::vector<std::pair<std::string, SiteDataRemoval>> engineRemovals(const std::set<std::string>& ids) {
    std::vector<std::pair<std::string, SiteDataRemoval>> removals;
    if (ids.contains("webCache"))
        removals.push_back({"webCache", {{SiteDataType::CacheStorage, SiteDataType::ServiceWorkers}, "127.0.0.1"}});
    if (ids.contains("cookies"))
        removals.push_back({"cookies", {{SiteDataType::Cookies, SiteDataType::HstsPolicies}, std::nullopt}});
    if (ids.contains("netCache")) removals.push_back({"netCache", {{SiteDataType::NetworkCache}, std::nullopt}});
    return removals;
}

// Runs the removals one after another on the main thread and reports the ids that failed.
class EngineSequence : public std::enable_shared_from_this<EngineSequence> {
public:
    EngineSequence(std::vector<std::pair<std::string, SiteDataRemoval>> steps, EngineAccess engine,
                   std::function<void(std::vector<std::string>)> finished)
        : steps_(std::move(steps)), engine_(std::move(engine)), finished_(std::move(finished)) {}

    void runNext() {
        if (next_ == steps_.size()) {
            // A store still holding an unanswered callback must not keep this sequence alive.
            engine_.store.reset();
            auto finished = std::move(finished_);
            finished(std::move(failed_));
            return;
        }
        size_t step = next_;
        if (!engine_.store) {
            settle(step, false);
            return;
        }
        auto self = shared_from_this();
        timer_ = Timer::once(static_cast<unsigned>(engine_.timeout.count()), [self, step] { self->settle(step, false); });
        engine_.store->remove(steps_[step].second, [self, step](bool removed) { self->settle(step, removed); });
    }

private:
    // The first answer of a step counts: the engine's, or the time-out's.
    void settle(size_t step, bool removed) {
        if (step != next_) return;
        timer_.cancel();
        if (!removed) {
            logLine("[KivStorage] 网页数据引擎没有清理 " + steps_[step].first);
            failed_.push_back(steps_[step].first);
        }
        ++next_;
        runNext();
    }

    std::vector<std::pair<std::string, SiteDataRemoval>> steps_;
    EngineAccess engine_;
    std::function<void(std::vector<std::string>)> finished_;
    size_t next_ = 0;
    std::vector<std::string> failed_;
    Timer timer_;
};

void removeAll(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) removePath(path);
}

void clearOtherSites(uint16_t port) {
    for (const SiteDir& row : KivStorage::siteDirs(port)) {
        if (row.isCurrent) continue;
        removeAll(row.webCache);
        removeAll(row.serviceWorkers);
        // Library data whose origin cannot be read might be the current origin's: it is
        // counted as another site's but never deleted.
        if (row.origin) removeAll(row.books);
    }
}

void clearPackFolders(const char* packId) {
    if (const Pack* pack = KivAssets::pack(packId))
        for (const std::string& name : pack->dirs) KivStorage::rmContents(paths::join(KivStorage::assetsRoot("assets"), name), 0);
}

// The file deletions, in their fixed order; the engine's categories are done by then.
void deleteFiles(const std::set<std::string>& ids, uint16_t port) {
    if (ids.contains("other")) clearOtherSites(port);
    if (ids.contains("import")) KivStorage::rmContents(paths::importDir(), kImportClearAge);
    if (ids.contains("voicePacks")) {
        clearPackFolders("voice");
        KivStorage::rmContents(KivStorage::voicesFolder(), 0);
    }
    if (ids.contains("llmModels")) clearPackFolders("llm");
    // Install-record members of packs that are no longer complete disappear.
    if (ids.contains("voicePacks") || ids.contains("llmModels")) KivAssets::reconcileInstalled();
}

// One clear: measure, let the engine remove its part, delete files, measure again. The
// measuring and deleting run on the blocking pool, the engine and the completion on the main thread.
struct ClearJob : std::enable_shared_from_this<ClearJob> {
    std::set<std::string> ids;
    uint16_t port = 0;
    EngineAccess engine;
    KivStorage::ForgetAccountCookies forgetAccountCookies;
    std::function<void(json)> completion;
    int64_t before = 0;

    void start() {
        runBlocking([self = shared_from_this()] { self->measureBefore(); }, Priority::Utility);
    }
    void measureBefore() {
        before = KivStorage::snapshot(port)["total"].get<int64_t>();
        runOnMain([self = shared_from_this()] { self->removeThroughEngine(); });
    }
    void removeThroughEngine() {
        auto sequence = std::make_shared<EngineSequence>(
            engineRemovals(ids), std::move(engine), [self = shared_from_this()](std::vector<std::string> failed) {
                runBlocking([self, failed = std::move(failed)] { self->deleteAndMeasure(failed); },
                            Priority::Utility);
            });
        sequence->runNext();
    }
    void forgetAccountSignIn() {
        if (!ids.contains("cookies") || !forgetAccountCookies) return;
        auto forgotten = std::make_shared<std::promise<void>>();
        forgetAccountCookies([forgotten] { forgotten->set_value(); });
        if (forgotten->get_future().wait_for(kAccountForgetWait) != std::future_status::ready)
            logLine("[KivStorage] 账号的登录信息没有及时清掉");
    }
    void deleteAndMeasure(const std::vector<std::string>& failed) {
        forgetAccountSignIn();
        deleteFiles(ids, port);
        json after = KivStorage::snapshot(port);
        // Other activity may fill the disk meanwhile; a clear never reports a negative gain.
        after["freed"] = std::max<int64_t>(0, before - after["total"].get<int64_t>());
        after["failed"] = failed;
        runOnMain([self = shared_from_this(), after = std::move(after)] { self->completion(after); });
    }
};

}  // namespace

void clearWith(const std::vector<std::string>& ids, uint16_t port, EngineAccess engine,
               KivStorage::ForgetAccountCookies forgetAccountCookies, std::function<void(json result)> completion) {
    auto job = std::make_shared<ClearJob>();
    job->ids = {ids.begin(), ids.end()};
    job->port = port;
    job->engine = std::move(engine);
    job->forgetAccountCookies = std::move(forgetAccountCookies);
    job->completion = std::move(completion);
    job->start();
}

}  // namespace kiv::storage

namespace kiv::KivStorage {

void clear(const std::vector<std::string>& ids, uint16_t port, ForgetAccountCookies forgetAccountCookies,
           std::function<void(nlohmann::json)> completion) {
    storage::clearWith(ids, port, {platform::siteDataStore()}, std::move(forgetAccountCookies), std::move(completion));
}

}  // namespace kiv::KivStorage
