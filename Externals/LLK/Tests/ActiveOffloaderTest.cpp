#include "llk/ActiveOffloader.h"

#include "ActiveTestObjects.h"
#include "llk/AutoreleasePool.h"
#include "llk/BufferProducer.h"
#include "llk/Event.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace llk;
using namespace llk::test;

namespace {

// Marks the semaphore given as context with 2 (entered), then waits until it holds 1.
pObject* WaitForGate(pObject* context, pObject*)
{
    cSemaphore* gate = static_cast<cSemaphore*>(context);
    gate->Signal(2);
    gate->Wait(1);
    return nullptr;
}

pObject* DoNothing(pObject*, pObject*)
{
    return nullptr;
}

class cCountingDelegate : public cActiveOffloader::pDelegate
{
public:
    void JobDone(cFunction* function, bool posted) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        done.emplace_back(function, posted);
    }
    void JobDropped(cFunction* function, bool posted) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        dropped.emplace_back(function, posted);
    }
    size_t Done()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return done.size();
    }
    size_t Dropped()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return dropped.size();
    }

    std::mutex mLock; // protects: done, dropped
    std::vector<std::pair<cFunction*, bool>> done;
    std::vector<std::pair<cFunction*, bool>> dropped;
};

tSchedulerSettings TwoRunners()
{
    tSchedulerSettings settings;
    settings.maximum = 2;
    return settings;
}

} // namespace

class ActiveOffloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test holds the only references, so that releasing one destroys the object.
        cAutoreleasePool setup;
        scheduler = Retained(cActiveScheduler::New(TwoRunners(), nullptr, nullptr));
        offloader = Retained(cActiveOffloader::New(scheduler, &delegate));
        ASSERT_NE(offloader, nullptr);
        target = Retained(cRecorder::New(1, &log, gate, scheduler));
        ASSERT_EQ(scheduler->Register(target, 0), kOK);
    }
    void TearDown() override
    {
        gate->Signal(1);
        ReleaseField(offloader);
        ReleaseField(scheduler);
        ReleaseField(target);
    }
    // Occupies the worker with a job of `owner` until the gate opens.
    cFunction* Occupy(pActiveObject* owner)
    {
        cFunction* blocker = cFunction::New(false, WaitForGate, gate, nullptr);
        EXPECT_EQ(offloader->Post(owner, blocker, 0), kOK);
        EXPECT_TRUE(Eventually([&] { return gate->Value() == 2; }));
        return blocker;
    }

    cAutoreleasePool pool;
    cSemaphore* gate = cSemaphore::New();
    cDeliveryLog log;
    cCountingDelegate delegate;
    cActiveScheduler* scheduler = nullptr;
    cActiveOffloader* offloader = nullptr;
    cRecorder* target = nullptr;
};

TEST_F(ActiveOffloaderTest, JobWithoutActivityIsReportedUnposted)
{
    EXPECT_EQ(offloader->ClassCode(), 54u);
    cFunction* function = cFunction::New(true, DoNothing, nullptr, nullptr);
    ASSERT_EQ(offloader->Post(target, function, 0), kOK);
    EXPECT_EQ(function->WaitDone(5000), kOK);
    ASSERT_TRUE(Eventually([&] { return delegate.Done() == 1; }));
    EXPECT_EQ(delegate.done[0], std::make_pair(function, false));
    SleepMs(20);
    EXPECT_EQ(target->Delivered(), 0);
}

TEST_F(ActiveOffloaderTest, CompletionActivityReachesTheTargetWithTheFunction)
{
    cFunction* function = cFunction::New(false, DoNothing, nullptr, nullptr);
    ASSERT_EQ(offloader->PostData(target, function, tActivity{0, 14, 0}, 7), kOK);
    ASSERT_TRUE(Eventually([&] { return target->Delivered() == 1; }));
    EXPECT_EQ(target->LastArgument(), function);
    EXPECT_TRUE(function->IsDone());
    ASSERT_TRUE(Eventually([&] { return delegate.Done() == 1; }));
    EXPECT_EQ(delegate.done[0], std::make_pair(function, true));
}

TEST_F(ActiveOffloaderTest, FlushWithAFilterThatAcceptsNothingKeepsTheJobs)
{
    Occupy(target);
    cFunction* function = cFunction::New(false, DoNothing, nullptr, nullptr);
    ASSERT_EQ(offloader->Post(target, function, 0), kOK);
    EXPECT_EQ(offloader->FlushFor(
                  target, [](cFunction*, void*) { return false; }, nullptr, false),
              kOK);
    EXPECT_EQ(delegate.Dropped(), 0u);
    gate->Signal(1);
    ASSERT_TRUE(Eventually([&] { return delegate.Done() == 2; }));
}

TEST_F(ActiveOffloaderTest, FlushTakesOnlyTheJobsItsFilterAccepts)
{
    Occupy(target);
    cFunction* keep = cFunction::New(false, DoNothing, nullptr, nullptr);
    cFunction* flush = cFunction::New(false, DoNothing, nullptr, nullptr);
    ASSERT_EQ(offloader->Post(target, keep, 0), kOK);
    ASSERT_EQ(offloader->Post(target, flush, 0), kOK);
    EXPECT_EQ(
        offloader->FlushFor(
            target, [](cFunction* function, void* context) { return function == context; }, flush, true),
        kOK);
    ASSERT_EQ(delegate.Dropped(), 1u);
    EXPECT_EQ(delegate.dropped[0], std::make_pair(flush, false));
    gate->Signal(1);
    ASSERT_TRUE(Eventually([&] { return delegate.Done() == 2; }));
    EXPECT_TRUE(keep->IsDone());
    EXPECT_FALSE(flush->IsDone());
}

TEST_F(ActiveOffloaderTest, DropForReportsEveryWaitingJobOfTheTarget)
{
    cRecorder* other = cRecorder::New(2, &log, gate, scheduler);
    scheduler->Register(other, 0);
    cFunction* blocker = Occupy(other);
    cFunction* jobs[3];
    for (cFunction*& job : jobs) {
        job = cFunction::New(false, DoNothing, nullptr, nullptr);
        ASSERT_EQ(offloader->PostData(target, job, tActivity{0, 14, 0}, 0), kOK);
    }
    cFunction* kept = cFunction::New(false, DoNothing, nullptr, nullptr);
    ASSERT_EQ(offloader->Post(other, kept, 0), kOK);
    EXPECT_EQ(offloader->DropFor(target, nullptr, false), kOK);
    ASSERT_EQ(delegate.Dropped(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(delegate.dropped[i], std::make_pair(jobs[i], true));
        EXPECT_FALSE(jobs[i]->IsDone());
    }
    // A dropped job's completion activity still reaches its target, unrun.
    ASSERT_TRUE(Eventually([&] { return target->Delivered() == 3; }));
    gate->Signal(1);
    ASSERT_TRUE(Eventually([&] { return delegate.Done() == 2; }));
    EXPECT_EQ(delegate.done[0].first, blocker);
    EXPECT_EQ(delegate.done[1].first, kept);
}

TEST_F(ActiveOffloaderTest, DropForWithWaitReturnsOnlyAfterTheRunningJobHasEnded)
{
    cFunction* blocker = Occupy(target);
    std::atomic<bool> returned{false};
    std::thread dropper([&] {
        EXPECT_EQ(offloader->DropFor(target, blocker, true), kOK);
        returned = true;
    });
    SleepMs(30);
    EXPECT_FALSE(returned);
    gate->Signal(1);
    dropper.join();
    EXPECT_TRUE(blocker->IsDone());
    EXPECT_EQ(delegate.Done(), 1u);
}

namespace {

// Marks the semaphore with 2, waits until it holds 3, leaves its job to the process's end, marks
// it with 4 and never returns (nothing signals 1).
pObject* LeaveAndStay(pObject* context, pObject*)
{
    cSemaphore* never = static_cast<cSemaphore*>(context);
    never->Signal(2);
    never->Wait(3);
    cActiveOffloader::LeaveJobOnThisThread();
    never->Signal(4);
    never->Wait(1);
    return nullptr;
}

} // namespace

// A job whose thread runs the process's exit counts as finished: a wait for it ends, the jobs
// queued behind it are dropped (their completions still reach their targets, so whoever waits
// for them learns it), later jobs are refused, and releasing the offloader neither joins its
// worker nor frees what the job holds.
TEST_F(ActiveOffloaderTest, AJobLeftToTheProcessEndEndsTheWaitsForIt)
{
    cActiveOffloader::LeaveJobOnThisThread(); // not a worker: nothing happens
    cSemaphore* never = Retained(cSemaphore::New());
    ASSERT_EQ(offloader->Post(target, cFunction::New(false, LeaveAndStay, never, nullptr), 0), kOK);
    ASSERT_TRUE(Eventually([&] { return never->Value() == 2; }, 30000));
    cFunction* queued = cFunction::New(false, DoNothing, nullptr, nullptr);
    ASSERT_EQ(offloader->PostData(target, queued, tActivity{0, 14, 0}, 0), kOK);
    never->Signal(3);
    ASSERT_TRUE(Eventually([&] { return never->Value() == 4; }, 30000));
    ASSERT_EQ(delegate.Dropped(), 1u);
    EXPECT_EQ(delegate.dropped[0], std::make_pair(queued, true));
    EXPECT_FALSE(queued->IsDone());
    ASSERT_TRUE(Eventually([&] { return target->Delivered() == 1; }, 30000));
    // Detached: a wait that never ends must not hold the test up.
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread([returned, offloader = Retained(offloader), target = Retained(target)] {
        offloader->DropFor(target, nullptr, true);
        *returned = true;
        offloader->Release();
        target->Release();
    }).detach();
    ASSERT_TRUE(Eventually([&] { return returned->load(); }, 30000));
    EXPECT_EQ(offloader->Post(target, cFunction::New(false, DoNothing, nullptr, nullptr), 0), kClosed);
    // TearDown releases the offloader with its worker still in the job.
}

namespace {

// Runs an action when it is destroyed.
class cDestructionHook : public pObject
{
public:
    static cDestructionHook* New(std::function<void()> action)
    {
        return tFactory::Make<cDestructionHook>([&](cDestructionHook* hook) {
            hook->mAction = std::move(action);
            return kOK;
        });
    }
    ~cDestructionHook() override { mAction(); }

private:
    std::function<void()> mAction;
};

struct tFlushWatch
{
    std::atomic<cFunction*> function{nullptr};
    std::atomic<cFunction*> letGo{nullptr}; // the function being destroyed on the worker
    std::atomic<bool> filteredLetGo{false};
    std::atomic<bool> flushed{false};
};

} // namespace

TEST_F(ActiveOffloaderTest, FlushWithWaitNeverHandsItsFilterAFunctionThatIsBeingLetGo)
{
    // The job holds the only reference to its function, whose context is destroyed with it on
    // the worker. While that happens, another flush of the target with a filter waits. The
    // watch outlives the test body: the worker may still read it after a failed step.
    auto watch = std::make_shared<tFlushWatch>();
    Occupy(target);
    {
        cAutoreleasePool inner;
        cDestructionHook* hook = cDestructionHook::New([watch] {
            watch->letGo = watch->function.load();
            // Bounded: a flush that waits for this very release only ends after it.
            Eventually([&] { return watch->flushed.load(); }, 2000);
        });
        watch->function = cFunction::New(false, DoNothing, hook, nullptr);
        ASSERT_EQ(offloader->Post(target, watch->function, 0), kOK);
    }
    gate->Signal(1);
    ASSERT_TRUE(Eventually([&] { return watch->letGo.load() != nullptr; }));
    EXPECT_EQ(offloader->FlushFor(
                  target,
                  [](cFunction* candidate, void* context) {
                      auto* seen = static_cast<tFlushWatch*>(context);
                      if (candidate == seen->letGo.load())
                          seen->filteredLetGo = true;
                      return true;
                  },
                  watch.get(), true),
              kOK);
    watch->flushed = true;
    EXPECT_FALSE(watch->filteredLetGo) << "the filter was handed a function in its destructor";
    ASSERT_TRUE(Eventually([&] { return delegate.Done() == 2; }));
}

TEST_F(ActiveOffloaderTest, JobsLeftAtDestructionAreReportedDropped)
{
    Occupy(target);
    ASSERT_EQ(offloader->Post(target, cFunction::New(false, DoNothing, nullptr, nullptr), 0), kOK);
    ASSERT_EQ(offloader->Post(target, cFunction::New(false, DoNothing, nullptr, nullptr), 0), kOK);
    // The gate opens once the release waits for the worker (asleep in its join): the jobs behind
    // the running one are then dropped, not run.
    const pid_t releaser = llk::test::ThreadId();
    std::thread opener([&] {
        EXPECT_TRUE(HoldsSteadily([&] { return Sleeping(releaser); })) << "the release never waited";
        gate->Signal(1);
    });
    ReleaseField(offloader);
    opener.join();
    EXPECT_EQ(delegate.Done(), 1u);
    EXPECT_EQ(delegate.Dropped(), 2u);
}

namespace {

// Lets go of its offloader from inside its own job.
struct tDropperState
{
    cActiveOffloader* offloader = nullptr;
    cEvent* done = nullptr;
};

class cReleasingDelegate : public cActiveOffloader::pDelegate
{
public:
    explicit cReleasingDelegate(tDropperState* state) : mState(state) {}
    void JobDone(cFunction*, bool) override
    {
        ReleaseField(mState->offloader);
        mState->done->Signal(1);
    }

private:
    tDropperState* mState;
};

} // namespace

TEST(ActiveOffloaderLifeTest, OffloaderReleasedOnItsWorkerDoesNotJoinItself)
{
    cAutoreleasePool pool;
    tDropperState state;
    state.done = cEvent::New();
    cReleasingDelegate delegate(&state);
    cActiveScheduler* scheduler = cActiveScheduler::New(tSchedulerSettings(), nullptr, nullptr);
    state.offloader = Retained(cActiveOffloader::New(scheduler, &delegate));
    ASSERT_EQ(cActiveOffloader::New(nullptr, &delegate), nullptr);
    ASSERT_EQ(state.offloader->Post(nullptr, cFunction::New(false, DoNothing, nullptr, nullptr), 0), kOK);
    EXPECT_EQ(state.done->Wait(5000, nullptr), kOK);
}

namespace {

// As WaitForGate, for a function that calls exit once the gate first opens, and never returns.
pObject* ExitThenWaitForGate(pObject* context, pObject*)
{
    cSemaphore* gate = static_cast<cSemaphore*>(context);
    gate->Signal(2);
    pThread::ExitsOnThisThread();
    gate->Wait(1);
    return nullptr;
}

} // namespace

// A job whose function calls exit counts as run: its completion reaches the target, a drop waiting
// for it returns, and the offloader's end does not wait for its worker.
TEST(ActiveOffloaderLifeTest, AJobThatCallsExitCountsAsRun)
{
    cAutoreleasePool pool;
    cDeliveryLog log;
    cSemaphore* gate = Retained(cSemaphore::New());
    cActiveScheduler* scheduler = Retained(cActiveScheduler::New(tSchedulerSettings(), nullptr, nullptr));
    cRecorder* target = Retained(cRecorder::New(1, &log, gate, scheduler));
    ASSERT_EQ(scheduler->Register(target, 0), kOK);
    cActiveOffloader* offloader = Retained(cActiveOffloader::New(scheduler, nullptr));
    cFunction* exiting = cFunction::New(false, ExitThenWaitForGate, gate, nullptr);
    ASSERT_EQ(offloader->PostData(target, exiting, tActivity{7, 14, 0}, 0), kOK);
    ASSERT_TRUE(Eventually([&] { return gate->Value() == 2; }));
    std::atomic<bool> dropped{false};
    std::thread dropper([&] {
        EXPECT_EQ(offloader->DropFor(target, exiting, true), kOK);
        ReleaseField(offloader);
        dropped = true;
    });
    EXPECT_TRUE(Eventually([&] { return dropped.load(); }, 30000));
    EXPECT_TRUE(Eventually([&] { return target->Delivered() == 1; }, 30000));
    EXPECT_EQ(target->LastArgument(), exiting);
    // The worker goes on, unjoined; let it leave.
    gate->Signal(1);
    dropper.join();
    scheduler->Unregister(target, true);
    ReleaseField(target);
    ReleaseField(scheduler);
    ReleaseField(gate);
}

namespace {

std::atomic<int> gItemsAlive{0};
std::atomic<int> gMarkersAlive{0};

// Autoreleased by items; counts how many are alive.
class cMarker : public pObject
{
public:
    static cMarker* New() { return tFactory::Make<cMarker>(); }
    cMarker() { ++gMarkersAlive; }
    ~cMarker() override { --gMarkersAlive; }
};

class cItem : public Runable
{
public:
    cItem(int index, cDeliveryLog* log, cSemaphore* gate) : mIndex(index), mLog(log), mGate(gate)
    {
        ++gItemsAlive;
    }
    ~cItem() override { --gItemsAlive; }
    void Run() override
    {
        if (mGate)
            mGate->Wait(1);
        // The thread's pool was drained after the previous item.
        mLog->Add(gMarkersAlive.load(), static_cast<uint64_t>(mIndex));
        cMarker::New();
    }

private:
    int mIndex;
    cDeliveryLog* mLog;
    cSemaphore* mGate;
};

} // namespace

TEST(BufferProducerTest, ItemsRunInPushingOrderWithThePoolDrainedBetween)
{
    cAutoreleasePool pool;
    cDeliveryLog log;
    cBufferProducer* producer = Retained(cBufferProducer::New());
    ASSERT_NE(producer, nullptr);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(producer->Push(new cItem(i, &log, nullptr)), kOK);
    ASSERT_EQ(producer->Start(), kOK);
    ASSERT_TRUE(Eventually([&] { return log.Count() == 5; }));
    const auto entries = log.Entries();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[i].second, static_cast<uint64_t>(i));
        EXPECT_EQ(entries[i].first, 0) << "markers of earlier items still alive at item " << i;
    }
    EXPECT_EQ(producer->Stop(0), kOK);
    producer->Release();
    EXPECT_EQ(gItemsAlive, 0);
}

TEST(BufferProducerTest, StopDeletesQueuedItemsUnrunAndRefusesLaterPushes)
{
    cAutoreleasePool pool;
    cDeliveryLog log;
    cSemaphore* gate = cSemaphore::New();
    cBufferProducer* producer = Retained(cBufferProducer::New());
    ASSERT_EQ(producer->Start(), kOK);
    ASSERT_EQ(producer->Push(new cItem(0, &log, gate)), kOK);
    ASSERT_TRUE(Eventually([&] { return producer->Count() == 0; }));
    for (int i = 1; i < 4; ++i)
        ASSERT_EQ(producer->Push(new cItem(i, &log, nullptr)), kOK);
    EXPECT_EQ(gItemsAlive, 4);
    EXPECT_EQ(producer->RequestStop(0), kOK);
    EXPECT_EQ(gItemsAlive, 1);
    cItem late(9, &log, nullptr);
    EXPECT_EQ(producer->Push(&late), kStopping);
    gate->Signal(1);
    EXPECT_EQ(producer->Join(5000), kOK);
    EXPECT_EQ(log.Count(), 1u);
    producer->Release();
}
