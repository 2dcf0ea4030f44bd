/*
 * Checks how request and function objects hold the objects handed to them, using a probe whose
 * retain count and live count can be read. New objects belong to the autorelease pool opened in
 * the test, so an expected count is one for the pool plus one for each holder. The function tests
 * also cover the wait: a second thread sleeps in WaitDone until Invoke wakes it, and Reset makes
 * the function waitable again.
 */
#include "llk/Request.h"

#include "Probe.h"
#include "Waiting.h"
#include "llk/AutoreleasePool.h"
#include "llk/Function.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace llk;
using llk::test::cProbe;
using llk::test::SleepMs;

TEST(RequestTest, NewWithTagsStartsClean)
{
    cAutoreleasePool pool;
    cRequest* request = cRequest::NewWithTags(10, 15);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->ClassCode(), 52u);
    EXPECT_EQ(request->Tag(), 10);
    EXPECT_EQ(request->SubTag(), 15);
    EXPECT_EQ(request->Result(), 0u);
    EXPECT_EQ(request->Data(), nullptr);
    EXPECT_EQ(request->Object(), nullptr);
}

TEST(RequestTest, SetObjectTwiceKeepsTheCount)
{
    cAutoreleasePool pool;
    cRequest* request = cRequest::New();
    cProbe* probe = cProbe::New();
    request->SetObject(probe);
    // One count is the pool's and one the request's.
    EXPECT_EQ(probe->RetainCount(), 2u);
    // Setting the same object again must not add a second count, or the single release in Reset
    // would leave it alive for good.
    request->SetObject(probe);
    EXPECT_EQ(probe->RetainCount(), 2u);
    request->Reset();
    EXPECT_EQ(probe->RetainCount(), 1u);
}

TEST(RequestTest, CopyFromAttachesTheObjectToBoth)
{
    cAutoreleasePool pool;
    cRequest* source = cRequest::NewWithTags(3, 4);
    cRequest* copy = cRequest::New();
    cProbe* probe = cProbe::New();
    int argument = 0;
    source->SetObject(probe);
    source->SetData(&argument);
    source->SetResult(6);
    copy->CopyFrom(source);
    EXPECT_EQ(copy->Tag(), 3);
    EXPECT_EQ(copy->SubTag(), 4);
    EXPECT_EQ(copy->Data(), &argument);
    EXPECT_EQ(copy->Result(), 6u);
    EXPECT_EQ(copy->Object(), probe);
    // Pool, source and copy hold one count each.
    EXPECT_EQ(probe->RetainCount(), 3u);
}

TEST(RequestTest, CopyFromItselfKeepsItsObjectAlive)
{
    // Taken before any probe exists here, so the last check can show that the probe was destroyed.
    const int before = cProbe::Alive();
    cAutoreleasePool pool;
    cRequest* request = cRequest::New();
    {
        // The inner pool gives up its count at the end of this block, which leaves only the
        // request's.
        cAutoreleasePool inner;
        request->SetObject(cProbe::New(5));
    }
    // The request is the object's only holder now.
    ASSERT_EQ(request->Object()->RetainCount(), 1u);
    // Releasing the old object before retaining the new one would destroy the probe here, as both
    // are the same object with a count of 1.
    request->CopyFrom(request);
    ASSERT_NE(request->Object(), nullptr);
    EXPECT_EQ(static_cast<cProbe*>(request->Object())->Value(), 5);
    EXPECT_EQ(request->Object()->RetainCount(), 1u);
    request->Reset();
    EXPECT_EQ(cProbe::Alive(), before);
}

namespace {

pObject* ReturnArgument(pObject*, pObject* argument)
{
    return argument;
}

} // namespace

TEST(FunctionTest, InvokePassesTheGivenOrTheDefaultArgument)
{
    cAutoreleasePool pool;
    cProbe* context = cProbe::New(1);
    cProbe* fallback = cProbe::New(2);
    cProbe* given = cProbe::New(3);
    cFunction* function = cFunction::New(false, ReturnArgument, context, fallback);
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->ClassCode(), 45u);
    EXPECT_FALSE(function->IsWaitable());
    // A null argument selects the default given to New.
    EXPECT_EQ(function->Invoke(nullptr), fallback);
    EXPECT_TRUE(function->IsDone());
    EXPECT_EQ(function->Invoke(given), given);
    EXPECT_EQ(function->Result(), given);
    // Only the latest result is held.
    EXPECT_EQ(fallback->RetainCount(), 2u);
    EXPECT_EQ(given->RetainCount(), 2u);
    // A function made as not waitable answers kBusy at once, even though it has been invoked.
    EXPECT_EQ(function->WaitDone(10), kBusy);
    function->Reset();
    EXPECT_FALSE(function->IsDone());
    EXPECT_EQ(context->RetainCount(), 1u);
    EXPECT_EQ(given->RetainCount(), 1u);
}

TEST(FunctionTest, WaiterWakesOnInvokeAndResetRearms)
{
    cAutoreleasePool pool;
    cFunction* function = Retained(cFunction::New(true, ReturnArgument, nullptr, nullptr));
    ASSERT_TRUE(function->IsWaitable());
    // 99 stands for "WaitDone has not returned yet".
    std::atomic<uint32_t> waited{99};
    std::atomic<pid_t> id{0};
    std::thread waiter([&] {
        id = llk::test::ThreadId();
        // A timeout of 0 does not expire: the thread sleeps until the invocation.
        waited = function->WaitDone(0);
    });
    // The invocation must wake a waiter that sleeps, not one that comes after it.
    EXPECT_TRUE(llk::test::AsleepInWait(id)) << "the waiter did not wait";
    EXPECT_EQ(waited, 99u);
    function->Invoke(nullptr);
    waiter.join();
    EXPECT_EQ(waited, kOK);
    function->Reset();
    // Without the reset the earlier invocation would still count as done and this wait would
    // succeed.
    EXPECT_EQ(function->WaitDone(100), kTimedOut);
    function->Release();
}
