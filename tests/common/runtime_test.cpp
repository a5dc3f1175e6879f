// The main queue, timers, the work pools, serial queues and the notification center.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "common/main_queue.h"
#include "common/notification_center.h"
#include "common/serial_queue.h"
#include "common/timer.h"
#include "common/work_pool.h"
#include "support/test_support.h"

using namespace std::chrono_literals;
using kiv::test::pumpFor;
using kiv::test::pumpUntil;

// The worker is joined before any pumping, so item 3 is queued behind 1 and 2 and the expected
// order does not depend on timing. The vector has no lock because the closures are meant to run on
// the pumping thread.
TEST(MainQueue, RunsAsynchronouslyInOrderAlsoFromOtherThreads) {
    std::vector<int> order;
    kiv::runOnMain([&] { order.push_back(1); });
    EXPECT_TRUE(order.empty()) << "queued work must not run inline";
    kiv::runOnMain([&] { order.push_back(2); });
    std::thread worker([&] {
        kiv::runOnMain([&] { order.push_back(3); });
    });
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Workers queue while the main context runs, as background work does; under ThreadSanitizer
// this shows the hand-over orders what a worker wrote before what the main thread reads.
TEST(MainQueue, WorkQueuedWhileTheMainContextRunsSeesTheWorkersWrites) {
    constexpr int kItems = 200;
    std::vector<int> seen;
    std::thread worker([&] {
        // Each item is a separate heap value, so ThreadSanitizer has one write and one read to
        // compare per hand-over. The closure holds the pointer by value and keeps the int alive
        // after its loop pass has ended.
        for (int i = 0; i < kItems; ++i) {
            auto value = std::make_shared<int>(i);  // written here, read on the main thread
            kiv::runOnMain([&seen, value] { seen.push_back(*value); });
        }
    });
    // Pumping comes before the join on purpose: joining first would itself order the worker's
    // writes before these reads and hide a hand-over that does not.
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == kItems; }));
    worker.join();
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(seen[i], i);
}

TEST(Timer, OnceFiresOnceAndCancelStopsIt) {
    int fired = 0, cancelled = 0;
    auto a = kiv::Timer::once(10, [&] { ++fired; });
    auto b = kiv::Timer::once(10, [&] { ++cancelled; });
    // Both timers are due after 10 ms and nothing has been pumped yet, so the cancel comes before
    // either can fire. The 80 ms of pumping would expose a late firing.
    b.cancel();
    EXPECT_TRUE(a.active());
    pumpFor(80ms);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_FALSE(a.active());
}

TEST(Timer, DestroyingTheHandleStopsTheTimer) {
    int fired = 0;
    { auto t = kiv::Timer::once(10, [&] { ++fired; }); }
    // The handle has already left its scope here. Six times the delay is pumped, so a timer that
    // outlived its handle would have counted.
    pumpFor(60ms);
    EXPECT_EQ(fired, 0);
}

TEST(Timer, RepeatingRunsUntilCancelledFromItsOwnCallback) {
    int ticks = 0;
    // Declared apart from its assignment so the callback can capture t by reference and cancel
    // through the same handle that owns the timer.
    kiv::Timer t;
    t = kiv::Timer::repeating(5, [&] {
        if (++ticks == 3) t.cancel();
    });
    // There is room for about 24 ticks of 5 ms, so a count of exactly 3 shows that the cancel took
    // hold from inside the callback.
    pumpFor(120ms);
    EXPECT_EQ(ticks, 3);
}

TEST(Timer, ReArmingFromInsideTheCallbackReplacesTheSchedule) {
    int fired = 0;
    kiv::Timer t;
    t = kiv::Timer::once(5, [&] {
        // Assigning to t replaces the timer whose callback is still running. The first firing
        // makes fired 1 and arms a second timer; that one's callback only counts, giving 2, and
        // arms nothing more.
        if (++fired < 3) t = kiv::Timer::once(5, [&] { ++fired; });
    });
    pumpFor(100ms);
    EXPECT_EQ(fired, 2);
}

TEST(WorkPool, RunsEveryTaskInParallelAndDrainsOnDestruction) {
    std::atomic<int> done{0};
    std::atomic<int> concurrent{0}, peak{0};
    {
        kiv::WorkPool pool(4);
        for (int i = 0; i < 64; ++i) {
            pool.submit(
                [&] {
                    int now = ++concurrent;
                    int seen = peak.load();
                    // Raises peak to now without losing a higher value from another task. A failed
                    // exchange reloads seen: with now 3 and seen 2, if another task stores 4
                    // first, seen becomes 4 and the loop ends.
                    while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
                    // The pause makes tasks overlap, so peak can rise above 1 even on a single
                    // core.
                    std::this_thread::sleep_for(2ms);
                    --concurrent;
                    ++done;
                },
                i % 2 ? kiv::Priority::Utility : kiv::Priority::UserInitiated);
        }
    }
    // The pool's scope has ended, so a full count shows that its destructor let queued tasks run
    // and did not drop them.
    EXPECT_EQ(done.load(), 64);
    EXPECT_GT(peak.load(), 1);
    EXPECT_LE(peak.load(), 4);
}

TEST(WorkPool, AJobThatNeverReturnsDoesNotKeepThePoolFromEnding) {
    // The job owns what it touches: it outlives the pool.
    auto release = std::make_shared<std::promise<void>>();
    auto pool = std::make_unique<kiv::WorkPool>(1);
    pool->submit([blocked = release->get_future().share()] { blocked.wait(); });
    // The pool is destroyed on another thread, so a destructor that waits for the job shows up as
    // a timeout after 60 s and does not hang the test.
    auto ended = std::async(std::launch::async, [&pool] { pool.reset(); });
    bool endedWhileBlocked = ended.wait_for(60s) == std::future_status::ready;
    // Released whatever the outcome and before the check; otherwise a destructor stuck on the job
    // would keep ended.wait() from returning.
    release->set_value();
    ended.wait();
    EXPECT_TRUE(endedWhileBlocked) << "the pool waited for a job that does not return";
}

TEST(WorkPool, UserInitiatedWorkIsTakenBeforeUtilityWork) {
    kiv::WorkPool pool(1);
    std::mutex m;
    std::vector<char> order;
    std::atomic<bool> release{false};
    // While this job spins it holds the pool's one thread, so the next two tasks have to queue and
    // the pool chooses between them.
    pool.submit([&] { while (!release) std::this_thread::sleep_for(1ms); });
    pool.submit([&] { std::lock_guard l(m); order.push_back('u'); }, kiv::Priority::Utility);
    pool.submit([&] { std::lock_guard l(m); order.push_back('i'); }, kiv::Priority::UserInitiated);
    release = true;
    // Seeing two entries under the lock means both pushes are complete, which is why order can be
    // read without the lock afterwards.
    while (true) {
        std::lock_guard l(m);
        if (order.size() == 2) break;
    }
    EXPECT_EQ(order, (std::vector<char>{'i', 'u'}));
}

// Long jobs blocked all at once (more of them than the shared pool has threads) hold nothing that
// short work and the serial queues need, and each of them runs at once rather than waiting for
// another to end.
TEST(WorkPool, BlockedLongJobsLeaveShortWorkAndSerialQueuesAlone) {
    constexpr int kBlocked = 12;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> running{0}, finished{0};
    for (int i = 0; i < kBlocked; ++i)
        kiv::runBlocking(
            [&, released] {
                ++running;
                released.wait();
                ++finished;
            },
            i % 2 ? kiv::Priority::Utility : kiv::Priority::UserInitiated);
    // The result is kept and checked at the end. Returning here would destroy counters that the
    // blocked jobs still use by reference.
    bool allRunning = pumpUntil([&] { return running == kBlocked; }, 30s);

    std::atomic<bool> shortDone{false}, serialDone{false};
    kiv::runInBackground([&] { shortDone = true; });
    kiv::SerialQueue queue;
    queue.submit([&] { serialDone = true; });
    bool shortWorkRan = pumpUntil([&] { return shortDone && serialDone; }, 30s);
    // Read before the release, so it shows that the short work finished while every long job was
    // still blocked.
    bool longJobsStillBlocked = finished == 0;

    release.set_value();
    ASSERT_TRUE(pumpUntil([&] { return finished == kBlocked; }, 30s));
    EXPECT_TRUE(allRunning) << running << " of " << kBlocked << " long jobs started while the others waited";
    EXPECT_TRUE(shortWorkRan) << "short work waited behind blocked long jobs";
    EXPECT_TRUE(longJobsStillBlocked);
}

TEST(WorkPool, AGrowingPoolStartsAWorkerPerWaitingTaskUpToItsBound) {
    // At most three threads, each kept for 50 ms when idle.
    kiv::WorkPool pool(3, 50ms);
    for (int round = 0; round < 2; ++round) {  // the second once the first round's workers went idle
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> started{0};
        for (int i = 0; i < 4; ++i)
            pool.submit([&started, released] {
                ++started;
                released.wait();
            });
        EXPECT_TRUE(pumpUntil([&] { return started == 3; }, 30s)) << "round " << round;
        // A count of 3 is also passed on the way to 4, so the extra 100 ms gives a fourth thread
        // time to show itself.
        pumpFor(100ms);
        EXPECT_EQ(started, 3) << "the fourth task waits for one of the three threads";
        release.set_value();
        EXPECT_TRUE(pumpUntil([&] { return started == 4; }, 30s));
        pumpFor(200ms);  // idle longer than the pool keeps its threads
    }
}

TEST(NotificationCenter, DeliversToMatchingObserversOnTheirQueues) {
    auto& center = kiv::NotificationCenter::shared();
    std::vector<std::string> inline_, onMain;
    center.addObserver("Test.A", kiv::NotificationCenter::Delivery::PostingThread,
                       [&](const kiv::Notification& n) { inline_.push_back(n.userInfo.value("k", "")); });
    center.addObserver("Test.A", kiv::NotificationCenter::Delivery::MainQueue,
                       [&](const kiv::Notification& n) { onMain.push_back(n.object.get<std::string>()); });
    center.addObserver("Test.B", kiv::NotificationCenter::Delivery::PostingThread,
                       [&](const kiv::Notification&) { inline_.push_back("wrong"); });

    // Observers on the posting thread run inside post, so inline_ is filled without pumping. The
    // object must stay readable until the main queue delivers it, after post has returned.
    center.post("Test.A", "utt-1", {{"k", "v"}});
    EXPECT_EQ(inline_, std::vector<std::string>{"v"});
    EXPECT_TRUE(onMain.empty()) << "main-queue observers run later";
    ASSERT_TRUE(pumpUntil([&] { return onMain.size() == 1; }));
    EXPECT_EQ(onMain[0], "utt-1");
}
