/*
 * Exercises a work queue shared between threads: objects are submitted with a level, taken by
 * workers, finished, and collected by whoever waits for them. Collecting an item removes it from
 * the works, so a later call for it answers kNotFound. Cancel, Discard, Reset and closing cut that
 * path short, and the tests settle which answer a waiter gets in each case. The fixture owns the
 * works and can run a wait on a second thread, making sure it is asleep before the test goes on.
 */
#include "llk/ObjectWorks.h"

#include "Probe.h"
#include "Waiting.h"
#include "llk/AutoreleasePool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace llk;
using llk::test::cProbe;
using llk::test::NowMs;
using llk::test::SleepMs;

namespace {

// A work item that counts how often it was worked on; safe to release on any thread.
class cWorkItem : public pObject
{
public:
    static cWorkItem* New() { return tFactory::Make<cWorkItem>(); }
    // Atomic because a worker raises it on one thread while the submitter reads it on another.
    std::atomic<int> runs{0};
};

bool AcceptNothing(pObject*, void*)
{
    return false;
}

bool IsTheWanted(pObject* item, void* context)
{
    return item == context;
}

} // namespace

class ObjectWorksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture keeps its own reference, so the works last until TearDown whatever happens
        // to the pool.
        works = Retained(cObjectWorks::New(8, nullptr));
        ASSERT_NE(works, nullptr);
    }
    void TearDown() override { ReleaseField(works); }

    // Waits on another thread and records the result.
    std::thread WaitOn(pObject* item, uint32_t timeout, std::atomic<uint32_t>& result)
    {
        // Cleared before the thread starts, so the id of an earlier waiter cannot pass for the new
        // one. The thread stores its own id just before it begins to wait. The result is captured
        // by reference, so the caller must join the thread before that variable goes away.
        waiter = 0;
        return std::thread([this, item, timeout, &result] {
            waiter = llk::test::ThreadId();
            result = works->WaitFor(item, timeout);
        });
    }
    // True once WaitOn's thread is asleep in its wait (nothing else holds the works' mutex), up to
    // 30 s.
    bool WaiterAsleep()
    {
        return llk::test::Eventually([&] { return waiter != 0 && llk::test::Sleeping(waiter); }, 30000);
    }

    // Opened with the fixture and closed after TearDown, so objects made on the test's own thread
    // have a pool throughout. Other threads that make objects need their own.
    cAutoreleasePool pool;
    cObjectWorks* works = nullptr;
    std::atomic<pid_t> waiter{0};
};

TEST_F(ObjectWorksTest, HigherLevelIsTakenFirst)
{
    cProbe* a = cProbe::New(1);
    cProbe* b = cProbe::New(9);
    EXPECT_EQ(works->ClassCode(), 49u);
    ASSERT_EQ(works->Submit(a, 1), kOK);
    ASSERT_EQ(works->Submit(b, 9), kOK);
    EXPECT_EQ(works->PendingCount(), 2u);
    pObject* item = nullptr;
    // The second item submitted comes out first, since level 9 goes ahead of level 1.
    EXPECT_EQ(works->TakeNext(&item), kOK);
    EXPECT_EQ(item, b);
    EXPECT_EQ(works->TakeNext(&item), kOK);
    EXPECT_EQ(item, a);
    EXPECT_EQ(works->TakeNext(&item), kNothingAvailable);
    // A take that finds nothing sets the pointer to null, so the previous item does not linger in
    // it.
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(works->Submit(nullptr, 0), kNoMemory);
}

TEST_F(ObjectWorksTest, IdleItemIsCollectedOnce)
{
    cProbe* a = cProbe::New();
    ASSERT_EQ(works->Submit(a, 0), kOK);
    pObject* item = nullptr;
    ASSERT_EQ(works->TakeNext(&item), kOK);
    EXPECT_EQ(works->Finish(item), kOK);
    EXPECT_EQ(works->Finish(item), kNotFound);
    // The item is already finished, so the wait returns at once even though a timeout of 0 sets no
    // time limit. It also collects the item, which is why the same wait then answers kNotFound.
    EXPECT_EQ(works->WaitFor(a, 0), kOK);
    EXPECT_EQ(works->WaitFor(a, 0), kNotFound);
    EXPECT_EQ(a->RetainCount(), 1u);
}

TEST_F(ObjectWorksTest, WaitTimesOutWhenOnlyAnotherItemFinishes)
{
    cProbe* wanted = cProbe::New();
    cProbe* other = cProbe::New();
    works->Submit(wanted, 0);
    works->Submit(other, 0);
    pObject* item = nullptr;
    works->TakeNext(&item);
    works->TakeNext(&item);
    // The other item finishes about 1 ms before the limit. Even if that wakes the wait, it has to
    // see that the wanted item is still in progress and go on to time out.
    std::thread finisher([&] {
        SleepMs(19);
        works->Finish(other);
    });
    const int64_t start = NowMs();
    EXPECT_EQ(works->WaitFor(wanted, 20), kTimedOut);
    EXPECT_GE(NowMs() - start, 19);
    finisher.join();
    // The wait that timed out took nothing away: the item is still in progress and can be finished
    // and collected as usual.
    EXPECT_EQ(works->Finish(wanted), kOK);
    EXPECT_EQ(works->WaitFor(wanted, 20), kOK);
}

TEST_F(ObjectWorksTest, CancelledPendingItemIsNeverTaken)
{
    cProbe* a = cProbe::New();
    cProbe* b = cProbe::New();
    works->Submit(a, 5);
    works->Submit(b, 5);
    // Cancelling a pending item gives up the works' reference straight away, leaving only the
    // pool's.
    EXPECT_EQ(works->Cancel(a, 0), kOK);
    EXPECT_EQ(a->RetainCount(), 1u);
    pObject* item = nullptr;
    EXPECT_EQ(works->TakeNext(&item), kOK);
    EXPECT_EQ(item, b);
    EXPECT_EQ(works->TakeNext(&item), kNothingAvailable);
    EXPECT_EQ(works->Cancel(a, 0), kNotFound);
}

TEST_F(ObjectWorksTest, ClosedWorksRefusesUntilOpened)
{
    cProbe* a = cProbe::New();
    works->SetClosed(true);
    EXPECT_EQ(works->Submit(a, 0), kClosed);
    works->SetClosed(false);
    EXPECT_EQ(works->Submit(a, 0), kOK);
}

TEST_F(ObjectWorksTest, MatcherTakesOnlyWhatItAccepts)
{
    cProbe* a = cProbe::New();
    cProbe* b = cProbe::New();
    works->Submit(a, 200);
    works->Submit(b, 3);
    pObject* item = nullptr;
    EXPECT_EQ(works->TakeMatching(&item, AcceptNothing, nullptr), kNothingAvailable);
    EXPECT_EQ(works->PendingCount(), 2u);
    // The other item has the higher level, 200 against 3, so the search has to pass over it. An
    // item the matcher refuses stays pending.
    EXPECT_EQ(works->TakeMatching(&item, IsTheWanted, b), kOK);
    EXPECT_EQ(item, b);
    EXPECT_EQ(works->PendingCount(), 1u);
}

TEST_F(ObjectWorksTest, ResetLeavesTheWaiterOfAnItemInProgressUntilItsWorkerFinishes)
{
    cWorkItem* a = cWorkItem::New();
    works->Submit(a, 0);
    pObject* item = nullptr;
    ASSERT_EQ(works->TakeNext(&item), kOK);
    // 99 means that the waiter has not answered yet; it differs from the answers the test could
    // expect.
    std::atomic<uint32_t> result{99};
    std::thread waiting = WaitOn(a, 0, result);
    EXPECT_TRUE(WaiterAsleep()) << "the wait never began";
    works->Reset();
    // Gives a waiter that was woken too early the time to store its answer before the check below.
    SleepMs(30);
    // The worker still holds the item, so the waiter must not be told it is done.
    EXPECT_EQ(result, 99u);
    a->runs = 1;
    EXPECT_EQ(works->Finish(item), kOK);
    waiting.join();
    EXPECT_EQ(result, kOK);
}

TEST_F(ObjectWorksTest, ResetEndsThePendingItemsWithClosed)
{
    cProbe* a = cProbe::New();
    cProbe* b = cProbe::New();
    works->Submit(a, 0);
    works->Submit(b, 0);
    std::atomic<uint32_t> result{99};
    std::thread waiting = WaitOn(a, 0, result);
    EXPECT_TRUE(WaiterAsleep()) << "the wait never began";
    works->Reset();
    waiting.join();
    EXPECT_EQ(result, kClosed);
    EXPECT_EQ(works->PendingCount(), 0u);
    // Nobody was waiting for this item, so its ended entry is still there after Reset. Cancel
    // collects it, and with that the works' last reference to it goes.
    EXPECT_EQ(works->Cancel(b, 0), kOK);
    EXPECT_EQ(a->RetainCount(), 1u);
    EXPECT_EQ(b->RetainCount(), 1u);
}

TEST_F(ObjectWorksTest, DiscardEndsTheWaitersWithNotFound)
{
    cProbe* a = cProbe::New();
    works->Submit(a, 0);
    pObject* item = nullptr;
    works->TakeNext(&item);
    std::atomic<uint32_t> result{99};
    std::thread waiting = WaitOn(a, 0, result);
    EXPECT_TRUE(WaiterAsleep()) << "the wait never began";
    // Here a worker has already taken the item. Discarding it wakes the waiter with kNotFound, and
    // a second call finds nothing to discard.
    EXPECT_EQ(works->Discard(a), kOK);
    waiting.join();
    EXPECT_EQ(result, kNotFound);
    EXPECT_EQ(works->Discard(a), kNotFound);
    EXPECT_EQ(a->RetainCount(), 1u);
}

TEST_F(ObjectWorksTest, WaitNextTimesOutAndWakesOnSubmission)
{
    pObject* item = nullptr;
    const int64_t start = NowMs();
    EXPECT_EQ(works->WaitNext(&item, 30), kTimedOut);
    EXPECT_GE(NowMs() - start, 29);
    // The test holds its own reference while the item passes between threads and gives it up at
    // the end.
    cWorkItem* a = Retained(cWorkItem::New());
    std::thread submitter([&] {
        SleepMs(20);
        works->Submit(a, 0);
    });
    EXPECT_EQ(works->WaitNext(&item, 5000), kOK);
    EXPECT_EQ(item, a);
    submitter.join();
    // The answer speaks only of the take, which found nothing pending. That the item was finished
    // shows in the next line, where the wait collects it.
    EXPECT_EQ(works->FinishAndTakeNext(&item), kNothingAvailable);
    EXPECT_EQ(works->WaitFor(a, 0), kOK);
    a->Release();
}

TEST_F(ObjectWorksTest, EveryItemOfManySubmittersFinishesExactlyOnce)
{
    constexpr int kSubmitters = 4;
    constexpr int kItemsEach = 150;
    constexpr int kWorkers = 3;
    std::atomic<bool> stop{false};
    std::atomic<int> collected{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&] {
            pObject* item = nullptr;
            while (!stop) {
                // The short limit brings an idle worker back to look at the stop flag; a wait
                // without a limit could keep it from ever ending.
                if (works->WaitNext(&item, 20) != kOK)
                    continue;
                // Raised before the item is finished, so the submitter already sees the new number
                // when its wait returns.
                static_cast<cWorkItem*>(item)->runs.fetch_add(1);
                // Finish one and take the next in one step now and then.
                while (item && works->FinishAndTakeNext(&item) == kOK)
                    static_cast<cWorkItem*>(item)->runs.fetch_add(1);
            }
        });
    std::vector<std::thread> submitters;
    for (int s = 0; s < kSubmitters; ++s)
        submitters.emplace_back([&, s] {
            // New objects go into the current pool of the thread that makes them, so each
            // submitter needs one.
            cAutoreleasePool threadPool;
            for (int i = 0; i < kItemsEach; ++i) {
                cWorkItem* item = cWorkItem::New();
                // Levels run from 0 to 242 here (3 * 31 + 149), so the submitters' items mix. The
                // run count must be exactly 1: 0 would mean finished without work, 2 that two
                // workers were given the same item.
                if (works->Submit(item, static_cast<uint8_t>((s * 31 + i) % 256)) != kOK ||
                    works->WaitFor(item, 0) != kOK || item->runs != 1)
                    ++wrong;
                else
                    ++collected;
                // Gives up the pool's reference after each item, so finished items do not pile up
                // until the thread ends.
                threadPool.Drain();
            }
        });
    for (auto& submitter : submitters)
        submitter.join();
    // Set only after the submitters are done. If the workers stopped sooner, unfinished items
    // would leave their submitters waiting without a limit.
    stop = true;
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(collected, kSubmitters * kItemsEach);
    EXPECT_EQ(works->PendingCount(), 0u);
}
