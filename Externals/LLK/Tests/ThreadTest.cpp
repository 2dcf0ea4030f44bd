/*
 * Checks the life cycle of pThread through a subclass whose body stops at a gate: start, join,
 * restart, end, release by the owner, and priorities. The gate is a semaphore that stays open once
 * opened, so a test can hold the body at a known point, look at the thread's state and then let it
 * go. Runs() turning 1 tells that the body has begun. Each started thread has its gate opened
 * before a join without a limit, or that join would not return.
 */
#include "llk/Thread.h"

#include "Waiting.h"
#include "llk/AutoreleasePool.h"
#include "llk/Semaphore.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace llk;
using llk::test::Eventually;
using llk::test::SleepMs;

namespace {

// Goes up in the constructor and down in the destructor, so a test can tell when an object is
// really gone, also when that happens on another thread.
std::atomic<int> gGateThreadsAlive{0};

// A thread whose body waits until the test opens its gate.
class cGateThread : public pThread
{
public:
    static cGateThread* New()
    {
        return tFactory::Make<cGateThread>([](cGateThread* thread) {
            // The gate is made before the base is initialised; if there is none, Init is skipped
            // and the result is kNoMemory.
            thread->mGate = Retained(cSemaphore::New());
            return thread->mGate ? thread->pThread::Init() : kNoMemory;
        });
    }
    cGateThread() { ++gGateThreadsAlive; }
    ~cGateThread() override
    {
        ReleaseField(mGate);
        --gGateThreadsAlive;
    }
    uint32_t Run() override
    {
        // Stored before the run is counted, so whoever sees Runs() at 1 also sees the answer to
        // this.
        mSawItself = pThread::Current() == this;
        mRuns.fetch_add(1);
        // The gate's value is compared, not consumed: a body that gets here after Open passes
        // straight through, and so does that of a later start.
        mGate->Wait(1);
        // As a body whose work calls exit: it never returns from there.
        if (mExits) {
            pThread::ExitsOnThisThread();
            mGate->Wait(1);
        }
        return 33;
    }
    // Has to be called before the gate opens, since the body looks at the flag right after it.
    void ExitsAfterGate() { mExits = true; }
    void Open() { mGate->Signal(1); }
    // Shuts the gate again for a restart, which would otherwise run through.
    void Close() { mGate->Signal(0); }
    int Runs() const { return mRuns.load(); }
    bool SawItself() const { return mSawItself.load(); }

private:
    cSemaphore* mGate = nullptr;
    // Atomic because the body writes these while the test thread polls them.
    std::atomic<int> mRuns{0};
    std::atomic<bool> mSawItself{false};
    std::atomic<bool> mExits{false};
};

} // namespace

TEST(ThreadTest, SecondStartWhileRunningMakesNoThread)
{
    cAutoreleasePool pool;
    cGateThread* thread = cGateThread::New();
    ASSERT_NE(thread, nullptr);
    // cGateThread declares no class code or name of its own, so the inherited ones answer.
    EXPECT_EQ(thread->ClassCode(), 0u);
    EXPECT_STREQ(thread->ClassName(), "pObject");
    ASSERT_EQ(thread->Start(), kOK);
    const pthread_t first = thread->Handle();
    // Starting a running thread succeeds but changes nothing: the handle stays the same, and the
    // body is counted once.
    EXPECT_EQ(thread->Start(), kOK);
    EXPECT_TRUE(pthread_equal(first, thread->Handle()));
    ASSERT_TRUE(Eventually([&] { return thread->Runs() == 1; }));
    thread->Open();
    // For Join a limit of 0 means to wait until the end, not a single look.
    EXPECT_EQ(thread->Join(0), kOK);
    EXPECT_EQ(thread->Runs(), 1);
    EXPECT_TRUE(thread->SawItself());
    EXPECT_EQ(thread->RunResult(), 33u);
    // The test's own thread is not a pThread, so it has no current one.
    EXPECT_EQ(pThread::Current(), nullptr);
}

TEST(ThreadTest, ShortJoinTimesOutAndALaterJoinSucceeds)
{
    cAutoreleasePool pool;
    cGateThread* thread = cGateThread::New();
    ASSERT_EQ(thread->Start(), kOK);
    // The gate is shut, so the 10 ms must run out. A join that timed out leaves the thread
    // joinable for the later one.
    EXPECT_EQ(thread->Join(10), kTimedOut);
    EXPECT_TRUE(thread->IsAlive());
    // Without a stop request the base refuses to stop and does not join.
    EXPECT_EQ(thread->Stop(10), kNotSupported);
    EXPECT_TRUE(thread->IsAlive());
    thread->Open();
    EXPECT_EQ(thread->Join(5000), kOK);
    EXPECT_FALSE(thread->IsAlive());
    // A successful join clears the handle, which tells a joined thread from one that has merely
    // ended.
    EXPECT_EQ(thread->Handle(), pthread_t(0));
}

// A thread that runs the process's exit never ends: a join waiting for it answers once it begins to,
// and a later one at once, and the thread does not count as ended.
TEST(ThreadTest, AJoinOfAThreadThatRunsTheExitAnswersWithoutWaiting)
{
    cAutoreleasePool pool;
    cGateThread* thread = cGateThread::New();
    // Set before Start, so the body is certain to see it.
    thread->ExitsAfterGate();
    ASSERT_EQ(thread->Start(), kOK);
    ASSERT_TRUE(Eventually([&] { return thread->Runs() == 1; }));
    std::atomic<pid_t> joiner{0};
    std::atomic<uint32_t> joined{kOK};
    std::atomic<bool> returned{false};
    std::thread waiting([&] {
        joiner = llk::test::ThreadId();
        joined = thread->Join(0);
        returned = true;
    });
    ASSERT_TRUE(Eventually([&] { return joiner.load() != 0; }));
    // One look could catch the joiner asleep on its way; ten in a row, 5 ms apart, show that it is
    // blocked in Join.
    ASSERT_TRUE(llk::test::HoldsSteadily([&] { return llk::test::Sleeping(joiner.load()); }));
    thread->Open();
    EXPECT_TRUE(Eventually([&] { return returned.load(); }, 30000));
    if (!returned)
        thread->Open();
    waiting.join();
    EXPECT_EQ(joined.load(), kBusy);
    EXPECT_TRUE(thread->IsExiting());
    EXPECT_EQ(thread->Join(0), kBusy);
    EXPECT_FALSE(thread->HasEnded());
    EXPECT_TRUE(thread->IsAlive());
    thread->Open();
}

TEST(ThreadTest, EndedOnceTheBodyHasReturnedUntilTheNextStart)
{
    cAutoreleasePool pool;
    cGateThread* thread = cGateThread::New();
    EXPECT_FALSE(thread->HasEnded());
    ASSERT_EQ(thread->Start(), kOK);
    ASSERT_TRUE(Eventually([&] { return thread->Runs() == 1; }));
    EXPECT_FALSE(thread->HasEnded());
    thread->Open();
    ASSERT_TRUE(Eventually([&] { return thread->HasEnded(); }));
    // Ended, not yet joined.
    EXPECT_NE(thread->Handle(), pthread_t(0));
    EXPECT_EQ(thread->Join(0), kOK);
    EXPECT_TRUE(thread->HasEnded());
    // The gate still stands open from the first run. Left so, the second body could end before the
    // check that the restart has cleared HasEnded.
    thread->Close();
    ASSERT_EQ(thread->Start(), kOK);
    EXPECT_FALSE(thread->HasEnded());
    thread->Open();
    EXPECT_EQ(thread->Join(0), kOK);
}

TEST(ThreadTest, JoinedThreadRunsAgainAfterRestart)
{
    cAutoreleasePool pool;
    cGateThread* thread = cGateThread::New();
    // Opened ahead of both starts, the gate lets each run pass without another call.
    thread->Open();
    ASSERT_EQ(thread->Start(), kOK);
    ASSERT_EQ(thread->Join(0), kOK);
    ASSERT_EQ(thread->Start(), kOK);
    ASSERT_EQ(thread->Join(0), kOK);
    EXPECT_EQ(thread->Runs(), 2);
}

TEST(ThreadTest, StartedThreadOutlivesItsOwnerAndDetachesItself)
{
    const int before = gGateThreadsAlive.load();
    cGateThread* thread;
    {
        cAutoreleasePool pool;
        // The pool's reference goes at the end of this block; the one taken here keeps the pointer
        // valid beyond it.
        thread = Retained(cGateThread::New());
        ASSERT_EQ(thread->Start(), kOK);
        ASSERT_TRUE(Eventually([&] { return thread->Runs() == 1; }));
    }
    EXPECT_EQ(gGateThreadsAlive.load(), before + 1);
    // The owner lets go while the body still runs; the body keeps the object alive.
    thread->Release();
    // The pointer can still be used because the body, held at the shut gate, keeps the object.
    thread->Open();
    // The last reference goes on the thread itself, which then detaches instead of joining itself.
    EXPECT_TRUE(Eventually([&] { return gGateThreadsAlive.load() == before; }));
}

TEST(ThreadTest, PriorityLevelsMapOntoTheFifoRangeAndBack)
{
    const struct
    {
        uint32_t level;
        int priority;
    } table[] = {{0, 1}, {1, 10}, {2, 30}, {3, 50}, {4, 70}, {5, 90}, {6, 99}};
    for (const auto& row : table) {
        // Levels 0 and 6 give the ends of the range. Those between follow 20 * level - 10 for the
        // range 1 to 99, for example 3 gives 50, and the way back must return the same level.
        EXPECT_EQ(pThread::PriorityForLevel(row.level, 1, 99), row.priority) << row.level;
        EXPECT_EQ(pThread::LevelForPriority(row.priority, 1, 99), row.level) << row.level;
    }
}

TEST(ThreadTest, PriorityCallsWithoutThreadOrOutOfRange)
{
    cAutoreleasePool pool;
    cGateThread* thread = cGateThread::New();
    uint32_t level = 99;
    // Before the start there is no thread to ask, so setting is accepted while reading fails.
    EXPECT_EQ(thread->SetPriority(3), kOK);
    EXPECT_EQ(thread->GetPriority(&level), kFailed);
    ASSERT_EQ(thread->Start(), kOK);
    // One above the highest level, 6.
    EXPECT_EQ(thread->SetPriority(7), kInvalidArgument);
    // Whether a priority is granted depends on the rights of the process, so the level is checked
    // only for root and only if the call succeeded.
    const uint32_t rc = thread->SetPriority(2);
    if (geteuid() == 0 && rc == kOK) {
        ASSERT_EQ(thread->GetPriority(&level), kOK);
        EXPECT_EQ(level, 2u);
    } else {
        // Not root, or refused by the system: nothing changed, the level is still reported.
        EXPECT_EQ(thread->GetPriority(&level), kOK);
    }
    thread->Open();
    EXPECT_EQ(thread->Join(0), kOK);
}
