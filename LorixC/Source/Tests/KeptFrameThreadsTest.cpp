// The frame-callback threads that cameras closed on a callback thread leave to end after their
// running callback: an ending call made off any callback thread joins those that have ended, the
// library's stop every one.
#include "Actor.h"
#include "FeatureTestSupport.h"
#include "LibraryGlobals.h"
#include "Waiting.h"
#include "llk/AutoreleasePool.h"
#include "llk/BufferProducer.h"
#include "llk/Runtime.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace lrx::test {
namespace {

using llk::test::Eventually;

// A callback job that runs until let go.
class cHeldJob : public llk::Runable
{
public:
    cHeldJob(std::atomic<bool>* running, std::atomic<bool>* let) : mRunning(running), mLet(let) {}
    void Run() override
    {
        *mRunning = true;
        Eventually([this] { return mLet->load(); }, 30000);
    }

private:
    std::atomic<bool>* mRunning;
    std::atomic<bool>* mLet;
};

// A frame-callback thread as a camera closed during its callback leaves it: running that
// callback, asked to stop (its join was refused there), and kept for a later join.
llk::cBufferProducer* KeptWhileItsCallbackRuns(std::atomic<bool>* running, std::atomic<bool>* let)
{
    llk::cBufferProducer* thread = llk::cBufferProducer::New();
    if (thread == nullptr || thread->Start() != llk::kOK ||
        thread->Push(new cHeldJob(running, let)) != llk::kOK ||
        !Eventually([&] { return running->load(); }, 30000))
        return nullptr;
    thread->RequestStop(0);
    KeepFrameThreadForStop(thread);
    return thread;
}

TEST(KeptFrameThreadsTest, AnEndingCallJoinsTheEndedOnesAndTheStopTheOthers)
{
    OnLibraryLoad(reinterpret_cast<const void*>(&TestDescription));
    {
        llk::cAutoreleasePool pool;
        std::atomic<bool> running[2] = {{false}, {false}};
        std::atomic<bool> letFirst{false};
        std::atomic<bool> letSecond{false};
        llk::cBufferProducer* first = KeptWhileItsCallbackRuns(&running[0], &letFirst);
        llk::cBufferProducer* second = KeptWhileItsCallbackRuns(&running[1], &letSecond);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        letFirst = true;
        ASSERT_TRUE(Eventually([&] { return first->HasEnded(); }, 30000));
        // A callback thread joins nothing.
        std::thread([] {
            llk::SetThreadValue(reinterpret_cast<void*>(kFrameThreadMarker));
            JoinEndedFrameThreads();
            llk::SetThreadValue(nullptr);
        }).join();
        EXPECT_NE(first->Handle(), pthread_t(0));
        JoinEndedFrameThreads();
        EXPECT_EQ(first->Handle(), pthread_t(0));
        // The one whose callback runs is left, without a wait.
        EXPECT_NE(second->Handle(), pthread_t(0));
        EXPECT_FALSE(second->HasEnded());
        letSecond = true;
        JoinKeptFrameThreads();
        EXPECT_EQ(second->Handle(), pthread_t(0));
    }
    OnLibraryUnload();
}

} // namespace
} // namespace lrx::test
