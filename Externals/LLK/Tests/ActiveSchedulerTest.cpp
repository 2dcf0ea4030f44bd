/*
 * Exercises cActiveScheduler by posting activities to recorder objects and comparing what arrives,
 * in which order and on how many runners. The usual path is to build a scheduler, register
 * objects, hold a runner at a shared gate, queue work behind it, open the gate, then read the
 * delivery log. Holding the runner first makes the order of the turns predictable, since the
 * queues are complete before the scheduler picks from them. Runners work on their own threads, so
 * results are awaited with Eventually, and a short sleep precedes checks that nothing more
 * happens. The later tests use small objects of their own to cover self-removal, runner hooks,
 * release from inside an activity and concurrent posting.
 */
#include "ActiveTestObjects.h"
#include "Probe.h"
#include "llk/AutoreleasePool.h"
#include "llk/Event.h"

#include <gtest/gtest.h>
#include <thread>

using namespace llk;
using namespace llk::test;

namespace {

// The tests vary the limits on runners, the stride and the idle timeout; the priority is fixed at
// 4, so that no test depends on it.
tSchedulerSettings Settings(uint32_t minimum, uint32_t maximum, uint32_t stride, uint32_t timeout = 150)
{
    tSchedulerSettings settings;
    settings.minimum = minimum;
    settings.maximum = maximum;
    settings.stride = stride;
    settings.timeout = timeout;
    settings.priority = 4;
    return settings;
}

// Runs of consecutive deliveries to one object: (id, length).
std::vector<std::pair<int, int>> Turns(const std::vector<std::pair<int, uint64_t>>& entries)
{
    // Folds neighbouring entries with the same id into one pair: ids 1, 1, 2, 1 become (1,2),
    // (2,1), (1,1). A later return to an id starts a new pair, which is what makes the turns
    // visible.
    std::vector<std::pair<int, int>> turns;
    for (const auto& entry : entries) {
        // The empty check must come first, because back() on an empty vector is undefined.
        if (!turns.empty() && turns.back().first == entry.first)
            ++turns.back().second;
        else
            turns.emplace_back(entry.first, 1);
    }
    return turns;
}

} // namespace

// Recorders keep plain pointers to the log, the gate and the scheduler, so TearDown lets a held
// runner go and releases the scheduler before these members are destroyed.
class ActiveSchedulerTest : public ::testing::Test
{
protected:
    // A fatal assertion leaves just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    void Make(const tSchedulerSettings& settings)
    {
        // Takes a reference for the fixture, given back by ReleaseField in TearDown.
        scheduler = Retained(cActiveScheduler::New(settings, nullptr, nullptr));
        ASSERT_NE(scheduler, nullptr);
    }
    // Uses EXPECT because the ASSERT macros need a function that returns void.
    cRecorder* Add(int id, uint8_t priority = 0)
    {
        cRecorder* recorder = cRecorder::New(id, &log, gate, scheduler);
        EXPECT_EQ(scheduler->Register(recorder, priority), kOK);
        return recorder;
    }
    // Occupies the only runner with an activity of `blocker` until the gate opens.
    void Occupy(cRecorder* blocker)
    {
        // Waiting for Blocked() matters: until the activity has started, values posted next could
        // be picked up before the queues are complete. With more than one runner this holds the
        // object, not the whole scheduler.
        ASSERT_EQ(scheduler->Post(blocker, tActivity{999, kBlock, 0}, nullptr, 0), kOK);
        ASSERT_TRUE(Eventually([&] { return blocker->Blocked(); }));
    }
    // Posts 0 to count - 1 in rising order, so a test can tell from the logged values whether
    // posting order was kept.
    void PostValues(cRecorder* recorder, uint64_t count, uint8_t priority = 0)
    {
        for (uint64_t value = 0; value < count; ++value)
            ASSERT_EQ(scheduler->Post(recorder, tActivity{value, kPlain, 0}, nullptr, priority), kOK);
    }
    void TearDown() override
    {
        // Runs also after a failed assertion, when a recorder may still be waiting at the gate;
        // opening it lets that activity end before the scheduler is released.
        gate->Signal(1);
        ReleaseField(scheduler);
    }

    // Members are initialised in this order and destroyed in reverse, so the pool exists before
    // the gate is made and outlives the other members.
    cAutoreleasePool pool;
    cSemaphore* gate = cSemaphore::New();
    cDeliveryLog log;
    cActiveScheduler* scheduler = nullptr;
};

// Both queues are filled while the blocker holds the single runner. With a stride of 5, an object
// that still has work after five deliveries goes behind the other one.
TEST_F(ActiveSchedulerTest, StrideOfFiveRunsTwelveActivitiesInThreeTurnsBetweenAnotherObject)
{
    ASSERT_NO_FATAL_FAILURE(Make(Settings(1, 1, 5)));
    EXPECT_EQ(scheduler->ClassCode(), 46u);
    cRecorder* blocker = Add(0);
    cRecorder* a = Add(1);
    cRecorder* b = Add(2);
    ASSERT_NO_FATAL_FAILURE(Occupy(blocker));
    ASSERT_NO_FATAL_FAILURE(PostValues(a, 12));
    ASSERT_NO_FATAL_FAILURE(PostValues(b, 12));
    EXPECT_TRUE(scheduler->IsReady(a));
    EXPECT_TRUE(scheduler->IsRunning(blocker));
    gate->Signal(1);
    // 25 is the blocker's one delivery plus twelve for each object.
    ASSERT_TRUE(Eventually([&] { return log.Count() == 25; }));
    // Object 1 gets 0 to 4, then 5 to 9, then 10 and 11, with a turn of object 2 after each.
    EXPECT_EQ(Turns(log.Entries()),
              (std::vector<std::pair<int, int>>{{0, 1}, {1, 5}, {2, 5}, {1, 5}, {2, 5}, {1, 2}, {2, 2}}));
    std::vector<uint64_t> values;
    for (const auto& entry : log.Entries())
        if (entry.first == 1)
            values.push_back(entry.second);
    // Being interrupted between turns must not disturb the posting order within one object.
    for (uint64_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], i);
}

// A stride of 0 sets no limit on a turn, so object 1 keeps the runner until its queue is empty,
// including what it posts to itself meanwhile.
TEST_F(ActiveSchedulerTest, StrideZeroDrainsAndPostsFromInsideArriveInTheSameTurn)
{
    ASSERT_NO_FATAL_FAILURE(Make(Settings(1, 1, 0)));
    cRecorder* blocker = Add(0);
    cRecorder* a = Add(1);
    cRecorder* b = Add(2);
    ASSERT_NO_FATAL_FAILURE(Occupy(blocker));
    ASSERT_NO_FATAL_FAILURE(PostValues(a, 12));
    // The recorder answers this by posting 50 + 100 = 150 to itself from the runner, while object
    // 2 is already waiting.
    ASSERT_EQ(scheduler->Post(a, tActivity{50, kRepost, 0}, nullptr, 0), kOK);
    ASSERT_NO_FATAL_FAILURE(PostValues(b, 3));
    gate->Signal(1);
    ASSERT_TRUE(Eventually([&] { return log.Count() == 18; }));
    // The turn of 14 is twelve plain values, the 50 and the 150 it posted; with the blocker's one
    // and object 2's three that makes 18.
    EXPECT_EQ(Turns(log.Entries()), (std::vector<std::pair<int, int>>{{0, 1}, {1, 14}, {2, 3}}));
    // Index 0 is the blocker, 1 to 12 are the plain values, 13 is the 50, so the reposted 150
    // stands at 14.
    EXPECT_EQ(log.Entries()[14].second, 150u);
}

// The activity with priority 200 is posted last yet arrives first, while the two of equal priority
// 10 keep their posting order. Entry 0 is the blocker's.
TEST_F(ActiveSchedulerTest, HigherPriorityActivitiesComeFirst)
{
    ASSERT_NO_FATAL_FAILURE(Make(Settings(1, 1, 5)));
    cRecorder* blocker = Add(0);
    cRecorder* a = Add(1);
    ASSERT_NO_FATAL_FAILURE(Occupy(blocker));
    ASSERT_EQ(scheduler->Post(a, tActivity{10, kPlain, 0}, nullptr, 10), kOK);
    ASSERT_EQ(scheduler->Post(a, tActivity{11, kPlain, 0}, nullptr, 10), kOK);
    ASSERT_EQ(scheduler->Post(a, tActivity{200, kPlain, 0}, nullptr, 200), kOK);
    gate->Signal(1);
    ASSERT_TRUE(Eventually([&] { return log.Count() == 4; }));
    const auto entries = log.Entries();
    EXPECT_EQ(entries[1].second, 200u);
    EXPECT_EQ(entries[2].second, 10u);
    EXPECT_EQ(entries[3].second, 11u);
}

TEST_F(ActiveSchedulerTest, RunnersStayWithinTheLimitsAndRetireWhenIdle)
{
    ASSERT_NO_FATAL_FAILURE(Make(Settings(2, 6, 5, 50)));
    tSchedulerStatistics statistics;
    scheduler->GetStatistics(&statistics);
    // The minimum of 2 does not start runners in advance; it limits how far idle ones retire.
    EXPECT_EQ(statistics.busy + statistics.idle, 0u);
    std::vector<cRecorder*> recorders;
    // Seven objects are one more than the maximum of 6 runners, so one object has to wait while
    // the others block.
    for (int id = 0; id < 7; ++id)
        recorders.push_back(Add(id));
    ASSERT_EQ(scheduler->Post(recorders[0], tActivity{0, kPlain, 0}, nullptr, 0), kOK);
    ASSERT_TRUE(Eventually([&] { return log.Count() == 1; }));
    scheduler->GetStatistics(&statistics);
    EXPECT_EQ(statistics.busy + statistics.idle, 1u);
    EXPECT_EQ(statistics.registered, 7u);

    for (cRecorder* recorder : recorders)
        ASSERT_EQ(scheduler->Post(recorder, tActivity{1, kBlock, 0}, nullptr, 0), kOK);
    ASSERT_TRUE(Eventually([&] {
        scheduler->GetStatistics(&statistics);
        return statistics.busy == 6;
    }));
    // Leaves time for a seventh runner to show up if the maximum were not kept.
    SleepMs(50);
    scheduler->GetStatistics(&statistics);
    EXPECT_EQ(statistics.busy, 6u);
    EXPECT_EQ(statistics.idle, 0u);
    EXPECT_EQ(statistics.peakBusy, 6u);
    // This one signal lets the six held recorders through and also the seventh, which reaches the
    // gate later. Together with the first plain delivery that makes 8.
    gate->Signal(1);
    ASSERT_TRUE(Eventually([&] { return log.Count() == 8; }));
    // Idle runners above the minimum retire after the timeout; the minimum stays.
    ASSERT_TRUE(Eventually([&] {
        scheduler->GetStatistics(&statistics);
        return statistics.busy + statistics.idle == 2;
    }));
    // Waits on after the count has reached 2, so that a retirement below the minimum would be
    // noticed.
    SleepMs(200);
    scheduler->GetStatistics(&statistics);
    EXPECT_EQ(statistics.busy + statistics.idle, 2u);
    EXPECT_LE(statistics.peakIdle, 6u);
}

// Halt with wait must block until the running activity ends, and the three values queued behind it
// must not arrive.
TEST_F(ActiveSchedulerTest, HaltWaitsForTheRunAndRefusesLaterPosts)
{
    ASSERT_NO_FATAL_FAILURE(Make(Settings(1, 2, 5)));
    cRecorder* a = Add(1);
    ASSERT_NO_FATAL_FAILURE(Occupy(a));
    ASSERT_NO_FATAL_FAILURE(PostValues(a, 3));
    std::atomic<bool> halted{false};
    std::thread halter([&] {
        EXPECT_EQ(scheduler->Halt(a, true), kOK);
        halted = true;
    });
    // The halt must have taken effect before the running one ends, or a slow start of the halter
    // lets the posted values run first. A probe post is refused once it has; one accepted before
    // is taken back (it waits behind the running one).
    const tActivity probe{99, kPlain, 0};
    // EXPECT rather than ASSERT, because returning here would destroy a thread that is still
    // joinable, which terminates the process.
    EXPECT_TRUE(Eventually(
        [&] {
            if (scheduler->Post(a, probe, nullptr, 0) == kClosed)
                return true;
            EXPECT_EQ(scheduler->Cancel(a, probe, nullptr), kOK);
            return false;
        },
        30000))
        << "the halt never took effect";
    SleepMs(30);
    // The gate is still shut, so the activity is running and Halt must not have returned.
    EXPECT_FALSE(halted);
    gate->Signal(1);
    halter.join();
    EXPECT_FALSE(scheduler->IsRunning(a));
    // A halted object stays registered and answers kClosed, whereas an unregistered one answers
    // kNotFound.
    EXPECT_EQ(scheduler->Post(a, tActivity{7, kPlain, 0}, nullptr, 0), kClosed);
    EXPECT_TRUE(scheduler->IsRegistered(a));
    SleepMs(30);
    EXPECT_EQ(a->Delivered(), 1);
}

// The second runner can serve b while a is held, which shows that removing one object leaves the
// deliveries of another alone.
TEST_F(ActiveSchedulerTest, NothingArrivesAfterUnregisterWithWait)
{
    ASSERT_NO_FATAL_FAILURE(Make(Settings(1, 2, 1)));
    cRecorder* a = Add(1);
    cRecorder* b = Add(2);
    ASSERT_NO_FATAL_FAILURE(Occupy(a));
    ASSERT_NO_FATAL_FAILURE(PostValues(a, 5));
    ASSERT_NO_FATAL_FAILURE(PostValues(b, 2));
    std::thread unregisterer([&] { EXPECT_EQ(scheduler->Unregister(a, true), kOK); });
    // The object is off the register before Unregister returns. Opening the gate sooner could let
    // queued values run first.
    ASSERT_TRUE(Eventually([&] { return !scheduler->IsRegistered(a); }));
    gate->Signal(1);
    unregisterer.join();
    // Read after the join, when the wait has ended: just the blocked activity was delivered, and
    // the five values behind it are gone.
    const int delivered = a->Delivered();
    EXPECT_EQ(delivered, 1);
    ASSERT_TRUE(Eventually([&] { return b->Delivered() == 2; }));
    SleepMs(50);
    EXPECT_EQ(a->Delivered(), delivered);
    EXPECT_EQ(scheduler->Unregister(a, true), kNotFound);
    EXPECT_EQ(scheduler->Post(a, tActivity{1, kPlain, 0}, nullptr, 0), kNotFound);
}

// The caller may end the object right after Unregister with wait: no runner keeps a reference
// (or the arguments of activities never delivered) past that point.
class UnregisterReferenceTest : public ActiveSchedulerTest, public ::testing::WithParamInterface<bool>
{
};

// Runs once with Unregister and once with UnregisterAll. The argument belongs to an activity
// queued behind the held one, so it is never delivered and its reference has to be dropped by the
// removal.
TEST_P(UnregisterReferenceTest, NothingIsLeftBehindAfterTheWait)
{
    const bool all = GetParam();
    ASSERT_NO_FATAL_FAILURE(Make(Settings(1, 2, 1)));
    cRecorder* a = Add(1);
    ASSERT_NO_FATAL_FAILURE(Occupy(a));
    cProbe* argument = cProbe::New();
    ASSERT_EQ(scheduler->Post(a, tActivity{7, kPlain, 0}, argument, 0), kOK);
    std::thread unregisterer([&] {
        if (all)
            scheduler->UnregisterAll();
        else
            EXPECT_EQ(scheduler->Unregister(a, true), kOK);
    });
    ASSERT_TRUE(Eventually([&] { return !scheduler->IsRegistered(a); }));
    gate->Signal(1);
    unregisterer.join();
    EXPECT_EQ(a->RetainCount(), 1u); // the pool's own
    EXPECT_EQ(argument->RetainCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(OneOrAll, UnregisterReferenceTest, ::testing::Bool());

// The total is compared with itself because b may have run some of its four values before the
// removal; a is held at the gate, so its count is known to be 1.
TEST_F(ActiveSchedulerTest, UnregisterAllWaitsForRunningObjects)
{
    ASSERT_NO_FATAL_FAILURE(Make(Settings(1, 3, 2)));
    cRecorder* a = Add(1);
    cRecorder* b = Add(2);
    ASSERT_NO_FATAL_FAILURE(Occupy(a));
    ASSERT_NO_FATAL_FAILURE(PostValues(a, 4));
    ASSERT_NO_FATAL_FAILURE(PostValues(b, 4));
    std::atomic<bool> done{false};
    std::thread clearer([&] {
        scheduler->UnregisterAll();
        done = true;
    });
    // The unregistration must have taken the objects off before the running one ends, or
    // a slow start of the clearer lets the posted values run first.
    EXPECT_TRUE(Eventually([&] { return !scheduler->IsRegistered(a) && !scheduler->IsRegistered(b); }));
    EXPECT_FALSE(done);
    gate->Signal(1);
    clearer.join();
    const int delivered = a->Delivered() + b->Delivered();
    SleepMs(50);
    EXPECT_EQ(a->Delivered() + b->Delivered(), delivered);
    EXPECT_EQ(a->Delivered(), 1);
    tSchedulerStatistics statistics;
    scheduler->GetStatistics(&statistics);
    EXPECT_EQ(statistics.registered, 0u);
}

// An activity whose thread runs the process's exit counts as ended: the object's later activities
// go to another runner, an unregistration with wait returns, and the scheduler's stop does not
// join the runner that never ends.
TEST_F(ActiveSchedulerTest, AnActivityLeftToTheProcessEndLetsAnotherRunnerTakeItsObject)
{
    // A maximum of 2 leaves a place for a second runner while the first one never returns.
    ASSERT_NO_FATAL_FAILURE(Make(Settings(1, 2, 0)));
    cRecorder* a = Add(1);
    // The recorder parks for good before it logs or counts, so the Delivered() of 1 awaited below
    // comes from the plain activity.
    ASSERT_EQ(scheduler->Post(a, tActivity{999, kExit, 0}, nullptr, 0), kOK);
    ASSERT_TRUE(Eventually([&] { return a->Exiting(); }, 30000));
    ASSERT_EQ(scheduler->Post(a, tActivity{1, kPlain, 0}, nullptr, 0), kOK);
    EXPECT_TRUE(Eventually([&] { return a->Delivered() == 1; }, 30000));
    // Detached: a wait that never ends must not hold the test up.
    auto unregistered = std::make_shared<std::atomic<bool>>(false);
    // Both flags are shared with the detached thread, which may outlive this function if one of
    // the waits never ends.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    // The extra reference is taken here, on the test's thread, so the scheduler stays alive for
    // the detached one even after TearDown has released the fixture's.
    std::thread([unregistered, stopped, scheduler = Retained(scheduler), a] {
        scheduler->Unregister(a, true);
        *unregistered = true;
        scheduler->Stop();
        *stopped = true;
        scheduler->Release();
    }).detach();
    EXPECT_TRUE(Eventually([&] { return unregistered->load(); }, 30000));
    EXPECT_TRUE(Eventually([&] { return stopped->load(); }, 30000));
}

// The runner that runs the exit leaves its place to another: an object that waits for a runner,
// since the exiting one held the last place, gets one, also when nothing of the exiting object is
// queued.
TEST_F(ActiveSchedulerTest, AnActivityLeftToTheProcessEndLeavesItsPlaceToAnotherRunner)
{
    // With one place and a stride of 0, a held object a goes straight on to its exit activity in
    // the same turn, although b was posted to earlier. Object b can then run just if the exiting
    // runner gives up its place.
    ASSERT_NO_FATAL_FAILURE(Make(Settings(1, 1, 0)));
    cRecorder* a = Add(1);
    cRecorder* b = Add(2);
    ASSERT_NO_FATAL_FAILURE(Occupy(a));
    ASSERT_EQ(scheduler->Post(b, tActivity{1, kPlain, 0}, nullptr, 0), kOK);
    ASSERT_EQ(scheduler->Post(a, tActivity{999, kExit, 0}, nullptr, 0), kOK);
    gate->Signal(1);
    ASSERT_TRUE(Eventually([&] { return a->Exiting(); }, 30000));
    EXPECT_TRUE(Eventually([&] { return b->Delivered() == 1; }, 30000));
}

TEST_F(ActiveSchedulerTest, RegistrationCodes)
{
    // A minimum of 0 is raised to 1, as the settings read back show.
    ASSERT_NO_FATAL_FAILURE(Make(Settings(0, 1, 5)));
    tSchedulerSettings settings;
    scheduler->GetSettings(&settings);
    EXPECT_EQ(settings.minimum, 1u);
    cRecorder* a = cRecorder::New(1, &log, gate, scheduler);
    EXPECT_EQ(scheduler->Unregister(a, false), kNotFound);
    EXPECT_EQ(scheduler->Halt(a, false), kNotFound);
    // An object that was never registered gives kNotFound here; once the scheduler has stopped, a
    // post gives kClosed even for a registered one.
    EXPECT_EQ(scheduler->Post(a, tActivity{}, nullptr, 0), kNotFound);
    EXPECT_EQ(scheduler->Register(a, 0), kOK);
    EXPECT_EQ(scheduler->Register(a, 0), kAlreadyPresent);
    EXPECT_EQ(scheduler->Register(nullptr, 0), kNoMemory);
    scheduler->Stop();
    EXPECT_EQ(scheduler->Post(a, tActivity{}, nullptr, 0), kClosed);
    EXPECT_EQ(scheduler->Register(cRecorder::New(2, &log, gate), 0), kClosed);
}

TEST_F(ActiveSchedulerTest, PendingActivitiesAreFoundAndCancelled)
{
    ASSERT_NO_FATAL_FAILURE(Make(Settings(1, 1, 5)));
    cRecorder* blocker = Add(0);
    cRecorder* a = Add(1);
    ASSERT_NO_FATAL_FAILURE(Occupy(blocker));
    cProbe* argument = cProbe::New();
    // Type 7 is none of the types the recorder treats specially, so a delivery is simply logged
    // and counted.
    ASSERT_EQ(scheduler->Post(a, tActivity{1, 7, 0}, argument, 3), kOK);
    ASSERT_EQ(scheduler->Post(a, tActivity{2, 7, 0}, nullptr, 4), kOK);
    // One reference is the pool's, the other belongs to the queued activity.
    EXPECT_EQ(argument->RetainCount(), 2u);
    // A null argument in a query matches any argument, while a given one must be the same object.
    // HasPendingAt also compares the priority, so asking at 4 for the activity queued at 3 fails.
    EXPECT_TRUE(scheduler->HasPendingAt(a, tActivity{1, 7, 0}, nullptr, 3));
    EXPECT_TRUE(scheduler->HasPendingAt(a, tActivity{1, 7, 0}, argument, 3));
    EXPECT_FALSE(scheduler->HasPendingAt(a, tActivity{1, 7, 0}, nullptr, 4));
    EXPECT_FALSE(scheduler->HasPending(a, tActivity{1, 7, 0}, a));
    EXPECT_TRUE(scheduler->HasPending(a, tActivity{2, 7, 0}, nullptr));
    // Cancelling with a null argument also takes out the activity that carries one, and the count
    // falls back from 2 to 1. Just value 2 is left to deliver.
    EXPECT_EQ(scheduler->Cancel(a, tActivity{1, 7, 0}, nullptr), kOK);
    EXPECT_FALSE(scheduler->HasPending(a, tActivity{1, 7, 0}, nullptr));
    EXPECT_EQ(argument->RetainCount(), 1u);
    EXPECT_EQ(scheduler->Cancel(cRecorder::New(9, &log, gate), tActivity{}, nullptr), kNotFound);
    gate->Signal(1);
    ASSERT_TRUE(Eventually([&] { return a->Delivered() == 1; }));
}

TEST_F(ActiveSchedulerTest, ArgumentIsHeldUntilDelivered)
{
    ASSERT_NO_FATAL_FAILURE(Make(Settings(1, 1, 5)));
    cRecorder* a = Add(1);
    cProbe* argument = cProbe::New();
    ASSERT_EQ(scheduler->Post(a, tActivity{1, kPlain, 0}, argument, 0), kOK);
    ASSERT_TRUE(Eventually([&] { return a->Delivered() == 1; }));
    EXPECT_EQ(a->LastArgument(), argument);
    // Awaited rather than checked at once, because the recorder counts the delivery before
    // OnActivity returns and the runner may drop its reference after that.
    ASSERT_TRUE(Eventually([&] { return argument->RetainCount() == 1; }));
}

namespace {

// Shared by the whole process and never reset, so a test compares them with the values it read at
// its start.
std::atomic<int> gHookStarts{0};
std::atomic<int> gHookEnds{0};

void CountingHook(bool starting, void*)
{
    ++(starting ? gHookStarts : gHookEnds);
}

// Lets go of the last reference to its scheduler from inside its own activity.
class cSchedulerDropper : public pActiveObject
{
public:
    static cSchedulerDropper* New(cActiveScheduler* scheduler, cEvent* done)
    {
        return tFactory::Make<cSchedulerDropper>([&](cSchedulerDropper* dropper) {
            // Takes over the reference the test made with Retained, without adding one. It is
            // given back in OnActivity and not in the destructor.
            dropper->mScheduler = scheduler;
            dropper->mDone = Retained(done);
            return kOK;
        });
    }
    ~cSchedulerDropper() override { ReleaseField(mDone); }
    uint32_t OnActivity(const tActivity*, pObject*) override
    {
        // Keeps the event in a local with its own reference, so that nothing after the release of
        // the scheduler reads a member of this object.
        cEvent* done = Retained(mDone);
        ReleaseField(mScheduler);
        done->Signal(1);
        done->Release();
        return kOK;
    }

private:
    cActiveScheduler* mScheduler = nullptr;
    cEvent* mDone = nullptr;
};

// Unregisters itself, with the wait flag, from inside its own activity.
class cSelfRemover : public pActiveObject
{
public:
    static cSelfRemover* New(cActiveScheduler* scheduler)
    {
        return tFactory::Make<cSelfRemover>([&](cSelfRemover* remover) {
            // A borrowed pointer: the test's pool keeps the scheduler alive.
            remover->mScheduler = scheduler;
            return kOK;
        });
    }
    uint32_t OnActivity(const tActivity*, pObject*) override
    {
        // Hold the first activity until the test has queued the second one.
        Eventually([&] { return mRelease.load(); });
        // The call asks to wait for the running activity, which is this very one, so it must
        // return without waiting. The result is stored before mDelivered rises, so a test that
        // sees the count also sees the result.
        mResult = mScheduler->Unregister(this, true);
        ++mDelivered;
        return kOK;
    }
    cActiveScheduler* mScheduler = nullptr;
    std::atomic<bool> mRelease{false};
    std::atomic<uint32_t> mResult{99};
    std::atomic<int> mDelivered{0};
};

} // namespace

TEST(ActiveSchedulerLifeTest, ObjectUnregisteringItselfDoesNotWaitForItself)
{
    cAutoreleasePool pool;
    cActiveScheduler* scheduler = cActiveScheduler::New(Settings(1, 1, 5), nullptr, nullptr);
    cSelfRemover* remover = cSelfRemover::New(scheduler);
    ASSERT_EQ(scheduler->Register(remover, 0), kOK);
    ASSERT_EQ(scheduler->Post(remover, tActivity{1, kPlain, 0}, nullptr, 0), kOK);
    ASSERT_EQ(scheduler->Post(remover, tActivity{2, kPlain, 0}, nullptr, 0), kOK);
    // Set after both posts, so the second activity is surely queued when the first one unregisters
    // the object; it must then never arrive.
    remover->mRelease = true;
    ASSERT_TRUE(Eventually([&] { return remover->mDelivered == 1; }));
    EXPECT_EQ(remover->mResult, kOK);
    SleepMs(30);
    EXPECT_EQ(remover->mDelivered, 1);
    EXPECT_FALSE(scheduler->IsRegistered(remover));
}

TEST(ActiveSchedulerLifeTest, HookRunsOnEveryRunnerStartAndEnd)
{
    const int starts = gHookStarts;
    const int ends = gHookEnds;
    {
        // The inner scope ends the pool, and with it the scheduler, before the end count is read.
        cAutoreleasePool pool;
        cActiveScheduler* scheduler = cActiveScheduler::New(Settings(1, 3, 5), CountingHook, nullptr);
        // Starts two runners with nothing to do, so the counts do not depend on any activity.
        ASSERT_EQ(scheduler->AddRunners(2), kOK);
        ASSERT_TRUE(Eventually([&] { return gHookStarts == starts + 2; }));
    }
    // Checked without waiting: the end hooks of both runners must have run by the time the
    // scheduler is gone.
    EXPECT_EQ(gHookEnds, ends + 2);
}

TEST(ActiveSchedulerLifeTest, SchedulerReleasedOnItsOwnRunnerDoesNotJoinItself)
{
    cAutoreleasePool pool;
    cEvent* done = cEvent::New();
    // The extra reference passes to the dropper, so this test does not release it.
    cActiveScheduler* scheduler = Retained(cActiveScheduler::New(Settings(1, 2, 5), nullptr, nullptr));
    cSchedulerDropper* dropper = cSchedulerDropper::New(scheduler, done);
    ASSERT_EQ(scheduler->Register(dropper, 0), kOK);
    ASSERT_EQ(scheduler->Post(dropper, tActivity{1, kPlain, 0}, nullptr, 0), kOK);
    // The event is signalled after the release has returned on the runner, so kOK shows that the
    // release did not block there.
    EXPECT_EQ(done->Wait(5000, nullptr), kOK);
}

namespace {

// Counts deliveries per value and notes any overlap of two runs of the same object.
class cExclusiveCounter : public pActiveObject
{
public:
    static constexpr int kValues = 400;
    static cExclusiveCounter* New() { return tFactory::Make<cExclusiveCounter>(); }
    uint32_t OnActivity(const tActivity* activity, pObject*) override
    {
        // exchange returns the former state: true means that another run of this object has not
        // left yet.
        if (mInside.exchange(true))
            ++mOverlaps;
        // Keeps a value outside the table from being written past the end of mSeen.
        if (activity->value < kValues)
            mSeen[activity->value].fetch_add(1);
        mInside = false;
        return kOK;
    }
    std::atomic<bool> mInside{false};
    std::atomic<int> mOverlaps{0};
    std::atomic<int> mSeen[kValues] = {};
};

} // namespace

// Four threads post to five objects while up to three runners deliver. Each object must see each
// value exactly once, with no two of its runs overlapping.
TEST(ActiveSchedulerStressTest, EveryActivityArrivesOnceAndNeverTwoRunnersAtOnce)
{
    constexpr int kObjects = 5;
    constexpr int kPosters = 4;
    cAutoreleasePool pool;
    tSchedulerSettings settings;
    settings.minimum = 1;
    settings.maximum = 3;
    settings.stride = 3;
    // A short timeout together with the pauses of the posters gives runners the chance to retire
    // and be started again during the test.
    settings.timeout = 20;
    cActiveScheduler* scheduler = Retained(cActiveScheduler::New(settings, nullptr, nullptr));
    std::vector<cExclusiveCounter*> objects;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(cExclusiveCounter::New());
        ASSERT_EQ(scheduler->Register(objects.back(), static_cast<uint8_t>(i)), kOK);
    }
    std::atomic<int> refused{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            // The posters split the values without overlap: poster 1 takes 1, 5, 9 and so on up to
            // 397. Each posts 100 values to each of the five objects, 2000 posts in total.
            for (int value = p; value < cExclusiveCounter::kValues; value += kPosters) {
                for (cExclusiveCounter* object : objects)
                    if (scheduler->Post(object, tActivity{static_cast<uint64_t>(value), kPlain, 0}, nullptr,
                                        static_cast<uint8_t>(value % 7)) != kOK)
                        ++refused;
                if (value % 50 == 0)
                    SleepMs(2);
            }
        });
    for (auto& poster : posters)
        poster.join();
    EXPECT_EQ(refused, 0);
    for (cExclusiveCounter* object : objects) {
        // Waits until each value has arrived at least once; the loop after it then rules out
        // duplicates.
        ASSERT_TRUE(Eventually([&] {
            for (const auto& seen : object->mSeen)
                if (seen == 0)
                    return false;
            return true;
        }));
        EXPECT_EQ(object->mOverlaps, 0);
        for (const auto& seen : object->mSeen)
            EXPECT_EQ(seen, 1);
    }
    tSchedulerStatistics statistics;
    scheduler->GetStatistics(&statistics);
    EXPECT_LE(statistics.peakBusy, 3u);
    scheduler->Release();
}
