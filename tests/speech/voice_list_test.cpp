// The voice list kept for every window: when the daemon is asked, when it is asked again, and
// what an ask gets meanwhile. The daemon is a stand-in reading that counts, can be held back and
// answers what the test says; the clock is the test's.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "speech/voice_list.h"
#include "support/test_support.h"

using namespace std::chrono_literals;
using kiv::speech::ListedVoices;
using kiv::speech::VoiceEntry;
using kiv::speech::VoiceList;
using kiv::test::pumpUntil;

namespace {

class StandInDaemon {
public:
    ListedVoices read() {
        std::unique_lock lock(mutex_);
        ++readings_;
        changed_.wait(lock, [&] { return !held_; });
        return next_;
    }
    void hold(bool held) {
        std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }
    void answer(ListedVoices next) {
        std::lock_guard lock(mutex_);
        next_ = std::move(next);
    }
    int readings() const {
        std::lock_guard lock(mutex_);
        return readings_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int readings_ = 0;
    ListedVoices next_;
};

// What the asks got, in the order they were answered.
class Answers {
public:
    VoiceList::Answer collect() {
        return [this](const ListedVoices& listed) {
            std::lock_guard lock(mutex_);
            got_.push_back(listed);
        };
    }
    std::vector<ListedVoices> got() const {
        std::lock_guard lock(mutex_);
        return got_;
    }
    size_t size() const { return got().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<ListedVoices> got_;
};

const std::vector<VoiceEntry> kFirst = {{"espeak-ng/Chinese (Mandarin)", "Chinese (Mandarin)", "zh-CN"}};
const std::vector<VoiceEntry> kSecond = {{"espeak-ng/Chinese (Mandarin)", "Chinese (Mandarin)", "zh-CN"},
                                         {"espeak-ng/English", "English", "en"}};

bool same(const std::optional<std::vector<VoiceEntry>>& a, const std::vector<VoiceEntry>& b) {
    if (!a || a->size() != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i)
        if ((*a)[i].id != b[i].id) return false;
    return true;
}

struct Fixture {
    StandInDaemon daemon;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    VoiceList list{[this] { return daemon.read(); }, [this] { return now; }};
};

}  // namespace

TEST(VoiceList, OneReadingServesTheAsksMadeMeanwhileThenTheKeptListAnswersAtOnce) {
    Fixture f;
    Answers answers;
    f.daemon.answer({kFirst, ""});
    f.daemon.hold(true);
    for (int i = 0; i < 3; ++i) f.list.get(answers.collect());
    ASSERT_TRUE(pumpUntil([&] { return f.daemon.readings() == 1; }, 30s));
    EXPECT_EQ(answers.size(), 0u) << "answered before the daemon was";
    f.daemon.hold(false);
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 3; }, 30s));
    for (const auto& a : answers.got()) EXPECT_TRUE(same(a.voices, kFirst));

    // Within the minute: the kept list, on the calling thread, and the daemon is left alone.
    f.now += 59s;
    f.daemon.answer({kSecond, ""});
    f.list.get(answers.collect());
    EXPECT_EQ(answers.size(), 4u) << "not answered at once";
    EXPECT_TRUE(same(answers.got().back().voices, kFirst));

    // Later: still the kept list at once, and the daemon is read again for the next ask.
    f.now += 2s;
    f.list.get(answers.collect());
    EXPECT_EQ(answers.size(), 5u) << "not answered at once";
    EXPECT_TRUE(same(answers.got().back().voices, kFirst));
    ASSERT_TRUE(pumpUntil([&] { return same(f.list.kept(), kSecond); }, 30s));
    EXPECT_EQ(f.daemon.readings(), 2);
}

TEST(VoiceList, AFailedReadingTellsWhyAndKeepsTheEarlierList) {
    Fixture f;
    Answers answers;
    f.daemon.answer({std::nullopt, "no socket"});
    f.list.get(answers.collect());
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 1; }, 30s));
    EXPECT_FALSE(answers.got()[0].voices);
    EXPECT_EQ(answers.got()[0].error, "no socket");
    EXPECT_FALSE(f.list.kept());

    f.daemon.answer({kFirst, ""});
    f.list.get(answers.collect());
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 2; }, 30s));
    EXPECT_TRUE(same(answers.got()[1].voices, kFirst)) << "a failure is not kept";

    f.now += 5min;
    f.daemon.answer({std::nullopt, "gone"});
    f.list.get(answers.collect());
    EXPECT_EQ(answers.size(), 3u) << "not answered at once";
    EXPECT_TRUE(same(answers.got()[2].voices, kFirst));
    ASSERT_TRUE(pumpUntil([&] { return f.daemon.readings() == 3; }, 30s));
    kiv::test::pumpFor(200ms);  // the failed reading comes to its end
    EXPECT_TRUE(same(f.list.kept(), kFirst)) << "the failed reading replaced the list";

    // Forgotten: the next ask waits for a reading again.
    f.list.forget();
    EXPECT_FALSE(f.list.kept());
    f.daemon.answer({kSecond, ""});
    f.list.get(answers.collect());
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 4; }, 30s));
    EXPECT_TRUE(same(answers.got()[3].voices, kSecond));
    EXPECT_EQ(f.daemon.readings(), 4);
}
