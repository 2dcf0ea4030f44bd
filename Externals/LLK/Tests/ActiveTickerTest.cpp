#include "llk/ActiveTicker.h"

#include "ActiveTestObjects.h"
#include "Probe.h"
#include "llk/AutoreleasePool.h"
#include "llk/Metronome.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace llk;
using namespace llk::test;

namespace {

// Records every tick with its time; a tick of `trigger` shortens the period of `shortened`.
class cTickRecorder : public pMetronome
{
public:
    static cTickRecorder* New() { return tFactory::Make<cTickRecorder>(); }

    std::vector<int64_t> Times(pObject* key)
    {
        std::lock_guard<std::mutex> guard(mLock);
        std::vector<int64_t> times;
        for (const auto& tick : mTicks)
            if (tick.first == key)
                times.push_back(tick.second);
        return times;
    }
    size_t Count(pObject* key) { return Times(key).size(); }
    void SlowDown(pObject* key, int64_t milliseconds)
    {
        mSlow = key;
        mSlowMs = milliseconds;
    }
    // Runs the action on the metronome's thread when `key` ticks, before recording it.
    void WhenTicking(pObject* key, std::function<void()> action)
    {
        mActionKey = key;
        mAction = std::move(action);
    }
    void ShortenOnTick(pObject* trigger, pObject* shortened, uint32_t period)
    {
        mTrigger = trigger;
        mShortened = shortened;
        mShortPeriod = period;
    }

protected:
    void OnTick(pObject* key) override
    {
        if (key == mActionKey && mAction)
            mAction();
        {
            std::lock_guard<std::mutex> guard(mLock);
            mTicks.emplace_back(key, NowMs());
        }
        if (key == mTrigger)
            SetPeriod(mShortened, mShortPeriod);
        if (key == mSlow)
            SleepMs(mSlowMs);
    }

private:
    std::mutex mLock; // protects: mTicks
    std::vector<std::pair<pObject*, int64_t>> mTicks;
    pObject* mSlow = nullptr;
    int64_t mSlowMs = 0;
    pObject* mTrigger = nullptr;
    pObject* mShortened = nullptr;
    uint32_t mShortPeriod = 0;
    pObject* mActionKey = nullptr;
    std::function<void()> mAction;
};

// A key that the allocator places at one fixed address whenever that address is free, as a heap
// that reuses the block just freed would.
class cSlotKey : public pObject
{
    friend struct llk::tFactory;

public:
    static cSlotKey* NewOwned()
    {
        return tFactory::MakeOwned<cSlotKey>([](cSlotKey*) { return kOK; });
    }
    static bool SlotTaken() { return sTaken; }
    bool InSlot() const { return static_cast<const void*>(this) == sSlot; }

    static void* operator new(std::size_t size) noexcept
    {
        if (size > sizeof(sSlot) || sTaken.exchange(true))
            return pObject::operator new(size);
        std::memset(sSlot, 0, sizeof(sSlot));
        return sSlot;
    }
    static void operator delete(void* block) noexcept
    {
        if (block == sSlot)
            sTaken = false;
        else
            pObject::operator delete(block);
    }

protected:
    cSlotKey() = default;

private:
    alignas(std::max_align_t) static inline unsigned char sSlot[128];
    static inline std::atomic<bool> sTaken{false};
};

} // namespace

class MetronomeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        metronome = Retained(cTickRecorder::New());
        ASSERT_NE(metronome, nullptr);
    }
    void TearDown() override
    {
        EXPECT_EQ(metronome->Stop(0), kOK);
        ReleaseField(metronome);
    }

    cAutoreleasePool pool;
    cTickRecorder* metronome = nullptr;
    cProbe* a = cProbe::New(1);
    cProbe* b = cProbe::New(2);
};

TEST_F(MetronomeTest, RepeatingTickFiresEveryPeriod)
{
    const int64_t start = NowMs();
    ASSERT_EQ(metronome->Add(a, 100, true), kOK);
    EXPECT_EQ(metronome->Add(a, 50, true), kAlreadyScheduled);
    ASSERT_EQ(metronome->Start(), kOK);
    ASSERT_TRUE(Eventually([&] { return metronome->Count(a) >= 4; }));
    const std::vector<int64_t> times = metronome->Times(a);
    int64_t previous = start;
    for (int64_t time : times) {
        // Up to 9 ms early (and a millisecond of rounding), never much late.
        EXPECT_GE(time - previous, 90);
        EXPECT_LE(time - previous, 400);
        previous = time;
    }
}

TEST_F(MetronomeTest, OneShotFiresOnceAndAgainAfterRestart)
{
    ASSERT_EQ(metronome->Start(), kOK);
    ASSERT_EQ(metronome->Add(a, 50, false), kOK);
    ASSERT_TRUE(Eventually([&] { return metronome->Count(a) == 1; }));
    SleepMs(150);
    EXPECT_EQ(metronome->Count(a), 1u);
    // Every tick has fired, so the thread sleeps without a limit until the restart wakes it.
    const int64_t restarted = NowMs();
    ASSERT_EQ(metronome->Restart(a), kOK);
    ASSERT_TRUE(Eventually([&] { return metronome->Count(a) == 2; }));
    EXPECT_GE(metronome->Times(a)[1] - restarted, 40);
    EXPECT_EQ(metronome->Restart(b), kNotFound);
}

TEST_F(MetronomeTest, TickAddedDuringALongSleepFiresAfterItsOwnPeriod)
{
    ASSERT_EQ(metronome->Add(a, 10000, true), kOK);
    ASSERT_EQ(metronome->Start(), kOK);
    SleepMs(50);
    const int64_t added = NowMs();
    ASSERT_EQ(metronome->Add(b, 60, false), kOK);
    ASSERT_TRUE(Eventually([&] { return metronome->Count(b) == 1; }));
    const int64_t waited = metronome->Times(b)[0] - added;
    EXPECT_GE(waited, 50);
    EXPECT_LE(waited, 1000);
    EXPECT_EQ(metronome->Count(a), 0u);
}

TEST_F(MetronomeTest, PeriodShortenedBelowTheElapsedTimeFiresAtOnce)
{
    // a has run up about 300 ms when b fires; b's tick then shortens a's period to 100 ms.
    ASSERT_EQ(metronome->Add(a, 5000, true), kOK);
    ASSERT_EQ(metronome->Add(b, 300, false), kOK);
    metronome->ShortenOnTick(b, a, 100);
    ASSERT_EQ(metronome->Start(), kOK);
    ASSERT_TRUE(Eventually([&] { return metronome->Count(b) == 1; }));
    ASSERT_TRUE(Eventually([&] { return metronome->Count(a) >= 1; }, 2000));
    EXPECT_LE(metronome->Times(a)[0] - metronome->Times(b)[0], 150);
}

TEST_F(MetronomeTest, SlowHandlingDelaysTheNextTickInsteadOfBunchingTicks)
{
    metronome->SlowDown(a, 150);
    ASSERT_EQ(metronome->Add(a, 50, true), kOK);
    ASSERT_EQ(metronome->Start(), kOK);
    ASSERT_TRUE(Eventually([&] { return metronome->Count(a) >= 3; }));
    const std::vector<int64_t> times = metronome->Times(a);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 150 + 40) << i;
}

TEST_F(MetronomeTest, RemovedTickStopsFiring)
{
    ASSERT_EQ(metronome->Add(a, 30, true), kOK);
    ASSERT_EQ(metronome->Start(), kOK);
    ASSERT_TRUE(Eventually([&] { return metronome->Count(a) >= 2; }));
    EXPECT_TRUE(metronome->Remove(a));
    EXPECT_FALSE(metronome->Remove(a));
    // A firing of a under way may still record it. It has once a one-shot tick added now, fired
    // after it on the same thread, has been recorded.
    ASSERT_EQ(metronome->Add(b, 1, false), kOK);
    ASSERT_TRUE(Eventually([&] { return metronome->Count(b) == 1; }, 30000));
    const size_t count = metronome->Count(a);
    SleepMs(100);
    EXPECT_EQ(metronome->Count(a), count);
    EXPECT_EQ(metronome->SetPeriodAndRepeat(a, 10, true), kNotFound);
}

TEST_F(MetronomeTest, TickRemovedWhileItsFiringIsPendingNeverFiresAKeyMadeAtItsAddress)
{
    // a, removed and c fall due in one round. a's tick removes `removed` and lets it go, then
    // schedules a ten-minute tick whose key would be placed where `removed` was.
    cSlotKey* removed = cSlotKey::NewOwned();
    ASSERT_NE(removed, nullptr);
    ASSERT_TRUE(removed->InSlot());
    cProbe* c = cProbe::New(3);
    cSlotKey* later = nullptr;
    ASSERT_EQ(metronome->Add(a, 50, false), kOK);
    ASSERT_EQ(metronome->Add(removed, 50, false), kOK);
    ASSERT_EQ(metronome->Add(c, 50, false), kOK);
    metronome->WhenTicking(a, [&] {
        EXPECT_TRUE(metronome->Remove(removed));
        ReleaseField(removed);
        later = cSlotKey::NewOwned();
        EXPECT_EQ(metronome->Add(later, 600000, true), kOK);
    });
    ASSERT_EQ(metronome->Start(), kOK);
    // c ticks after the pending firing of `removed` in the same round.
    ASSERT_TRUE(Eventually([&] { return metronome->Count(c) == 1; }));
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(later->InSlot()) << "a key removed while its firing was pending was freed before it";
    EXPECT_EQ(metronome->Count(later), 0u) << "the ten-minute tick fired in the round it was added";
    // The pending firing let go of the removed key.
    EXPECT_TRUE(Eventually([] { return !cSlotKey::SlotTaken(); }));
    EXPECT_TRUE(metronome->Remove(later));
    ReleaseField(later);
}

TEST_F(MetronomeTest, TickAddedAgainWhileItsFiringIsPendingCountsFromItsNewPeriod)
{
    cProbe* c = cProbe::New(3);
    ASSERT_EQ(metronome->Add(a, 50, false), kOK);
    ASSERT_EQ(metronome->Add(b, 50, false), kOK);
    ASSERT_EQ(metronome->Add(c, 50, false), kOK);
    metronome->WhenTicking(a, [&] {
        EXPECT_TRUE(metronome->Remove(b));
        EXPECT_EQ(metronome->Add(b, 600000, true), kOK);
    });
    ASSERT_EQ(metronome->Start(), kOK);
    ASSERT_TRUE(Eventually([&] { return metronome->Count(c) == 1; }));
    EXPECT_EQ(metronome->Count(b), 0u);
}

class ActiveTickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scheduler = Retained(cActiveScheduler::New(tSchedulerSettings(), nullptr, nullptr));
        ticker = Retained(cActiveTicker::New(scheduler));
        ASSERT_NE(ticker, nullptr);
        target = cRecorder::New(1, &log, nullptr, scheduler);
        ASSERT_EQ(scheduler->Register(target, 0), kOK);
    }
    void TearDown() override
    {
        ReleaseField(ticker);
        ReleaseField(scheduler);
    }

    cAutoreleasePool pool;
    cDeliveryLog log;
    cActiveScheduler* scheduler = nullptr;
    cActiveTicker* ticker = nullptr;
    cRecorder* target = nullptr;
};

TEST_F(ActiveTickerTest, RepeatingAndOneShotTicksReachTheTarget)
{
    EXPECT_EQ(ticker->ClassCode(), 47u);
    cProbe* argument = cProbe::New();
    ASSERT_EQ(ticker->Add(target, tActivity{1, 10, 0}, argument, 40, true), kOK);
    ASSERT_EQ(ticker->Add(target, tActivity{2, 10, 0}, nullptr, 40, false), kOK);
    EXPECT_EQ(ticker->Add(target, tActivity{1, 11, 0}, nullptr, 40, true), kAlreadyPresent);
    ASSERT_TRUE(Eventually([&] { return target->Delivered() >= 6; }));
    int ones = 0;
    int twos = 0;
    for (const auto& entry : log.Entries())
        ++(entry.second == 1 ? ones : twos);
    EXPECT_GE(ones, 5);
    EXPECT_EQ(twos, 1);

    const uint64_t key = 1;
    ASSERT_EQ(ticker->Remove(target, &key), kOK);
    EXPECT_EQ(ticker->Remove(target, &key), kAlreadyPresent);
    // A tick the metronome was firing may still arrive. It is in once a one-shot tick added now,
    // fired after it on the same thread and posted behind it, has been delivered.
    ASSERT_EQ(ticker->Add(target, tActivity{3, 10, 0}, nullptr, 1, false), kOK);
    ASSERT_TRUE(Eventually(
        [&] {
            for (const auto& entry : log.Entries())
                if (entry.second == 3)
                    return true;
            return false;
        },
        30000));
    const int delivered = target->Delivered();
    SleepMs(120);
    EXPECT_EQ(target->Delivered(), delivered);
    // The tick let go of its argument.
    ASSERT_TRUE(Eventually([&] { return argument->RetainCount() == 1; }));
}

TEST_F(ActiveTickerTest, RestartFiresAFiredOneShotAgain)
{
    ASSERT_EQ(ticker->Add(target, tActivity{5, 10, 0}, nullptr, 30, false), kOK);
    ASSERT_TRUE(Eventually([&] { return target->Delivered() == 1; }));
    EXPECT_EQ(ticker->Restart(target, 5, 60), kOK);
    ASSERT_TRUE(Eventually([&] { return target->Delivered() == 2; }));
    EXPECT_EQ(ticker->Restart(target, 6, 0), kNotFound);
}

TEST_F(ActiveTickerTest, RemovingEveryTickForgetsTheTarget)
{
    ASSERT_EQ(ticker->Add(target, tActivity{1, 10, 0}, nullptr, 10000, true), kOK);
    ASSERT_EQ(ticker->Add(target, tActivity{2, 10, 0}, nullptr, 10000, true), kOK);
    EXPECT_EQ(ticker->Remove(target, nullptr), kOK);
    EXPECT_EQ(ticker->Remove(target, nullptr), kNotFound);
    EXPECT_EQ(ticker->Restart(target, 1, 0), kNotFound);
    // The same keys can be added again.
    EXPECT_EQ(ticker->Add(target, tActivity{1, 10, 0}, nullptr, 10000, true), kOK);
}
