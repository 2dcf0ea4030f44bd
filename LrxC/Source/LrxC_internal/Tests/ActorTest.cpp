/*
 * Drives a recording actor on a real scheduler through its proxy and checks the answer codes, the
 * order of service and the return of pooled objects. A request travels from the sending thread
 * through the actor's queues to a worker and wakes its sender with the answer; a deferred one
 * waits until the pending blocking run ends, and a flushed or halted one wakes with 11. Tests
 * steer the worker with a gate or a blocking run and wait on the actor's signal before going on,
 * because the outcome depends on which step the worker has reached.
 */
#include "ActorTestSupport.h"
#include "GenericRequest.h"
#include "RequestIds.h"
#include "llk/AutoreleasePool.h"
#include "llk/Function.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace lrx::test {
namespace {

class ActorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // What New answers belongs to the autorelease pool, so the fixture retains each object it
        // keeps until TearDown.
        host = llk::Retained(cTestHost::New(false));
        ASSERT_NE(host, nullptr);
        actor = llk::Retained(cTestActor::New(host));
        ASSERT_NE(actor, nullptr);
        ASSERT_EQ(host->scheduler->Register(actor, 0), llk::kOK);
        proxy = llk::Retained(cTestProxy::New(host, actor));
        ASSERT_NE(proxy, nullptr);
    }
    // Also runs after a failed assertion in SetUp, when host or actor may still be null. The actor
    // leaves the scheduler before it is released, so no worker can be running it then; the host
    // goes last because the actor and the proxy work through it.
    void TearDown() override
    {
        if (host && actor)
            host->scheduler->Unregister(actor, true);
        llk::ReleaseField(proxy);
        llk::ReleaseField(actor);
        llk::ReleaseField(host);
    }

    // Sends from another thread, as an application thread would while the test steers the actor.
    std::future<int32_t> SendAsync(uint32_t id, uint32_t tag, void* data)
    {
        // Only the data pointer is copied, so what it points to must live until the answer is
        // there. Declare it before the future: the future of std::async waits for its thread when
        // destroyed, and locals die in reverse order. The new thread needs an autorelease pool of
        // its own.
        return std::async(std::launch::async, [=] {
            llk::cAutoreleasePool pool;
            return proxy->SendRequest(id, tag, data, 0, 0);
        });
    }
    // Waits at most kPatience and leaves the answer in the future. Call get only after true, since
    // get waits without a limit.
    static bool Ready(std::future<int32_t>& answer)
    {
        return answer.wait_for(kPatience) == std::future_status::ready;
    }
    // A failed assertion leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // end the test as well.
    void WaitInGate()
    {
        ASSERT_TRUE(actor->signal.WaitUntil([&] { return actor->inGate; }));
    }
    void OpenGate()
    {
        actor->signal.Update([&] { actor->gateOpen = true; });
    }

    // Declared first, so it exists before SetUp makes the first object and is destroyed after
    // TearDown.
    llk::cAutoreleasePool pool;
    cTestHost* host = nullptr;
    cTestActor* actor = nullptr;
    cTestProxy* proxy = nullptr;
};

// The id alone does not decide: kFrameUid has 255 for attaching and detaching chunks but 0 for
// queueing a frame.
TEST(RequestIdsTest, PrioritiesOfTheIdsAndTags)
{
    struct
    {
        uint32_t id;
        uint32_t tag;
        uint8_t priority;
    } const cases[] = {
        {Request::kModuleInfoUid, 0, 255},        {Request::kDeviceListUid, Request::kDeviceCountTag, 255},
        {Request::kCameraDiscoveryUid, 0, 255},   {Request::kFirstEnumerationUid, 0, 255},
        {Request::kInterfaceDiscoveryUid, 0, 255}, {Request::kInterfaceUpdateUid, 0, 255},
        {Request::kInterfaceGenericUid, 0, 255},  {Request::kFrameUid, Request::kChunkAttachTag, 255},
        {Request::kFrameUid, Request::kChunkDetachTag, 255}, {Request::kFrameUid, Request::kFrameQueueTag, 0},
        {Request::kEnableUid, Request::kEnableTag, 0}, {Request::kFeatureUid, Request::kFeatureGetTag, 0},
        {Request::kGenericUid, 0, 0},             {Request::kStreamGenericUid, 0, 0},
        {Request::kSupervisorGenericUid, 0, 0},   {Request::kTransportTypeUid, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Request::PriorityOf(c.id, c.tag), c.priority) << "id " << c.id << " tag " << c.tag;
}

// Each step starts from the state the one before left behind. The fifth step shows the order of
// the checks: the actor is already enabled, yet with canEnable false the answer is 12 and not 17,
// so CanEnable is asked first. It also shows that a refused Enable leaves the actor enabled.
TEST_F(ActorTest, EnableAndDisableAnswerSeventeenWhenAlreadyInThatState)
{
    struct
    {
        bool enable;
        bool canEnable;
        int32_t answer;
        bool enabledAfter;
    } const steps[] = {
        {true, false, 12, false}, // the module is not open
        {false, true, 17, false}, {true, true, 0, true}, {true, true, 17, true},
        {true, false, 12, true},  {false, true, 0, false}, {false, true, 17, false},
    };
    for (const auto& step : steps) {
        actor->canEnable = step.canEnable;
        EXPECT_EQ(step.enable ? proxy->Enable() : proxy->Disable(), step.answer);
        EXPECT_EQ(actor->IsEnabled(), step.enabledAfter);
    }
}

// A known id is not enough: kEnableUid is served with kEnableTag but answers 12 with tag 3.
TEST_F(ActorTest, RequestsTheActorDoesNotKnowAnswerTwelve)
{
    const std::pair<uint32_t, uint32_t> requests[] = {
        {Request::kEnableUid, 3}, {7, 0}, {Request::kStreamQueryUid, Request::kStreamCountTag},
        {Request::kMemoryUid, Request::kMemoryReadTag}, {Request::kFrameUid, Request::kFrameAnnounceTag}, {99, 1},
    };
    for (const auto& [id, tag] : requests)
        EXPECT_EQ(proxy->SendRequest(id, tag, nullptr, Request::PriorityOf(id, tag), 0), 12) << id << "/" << tag;
}

TEST_F(ActorTest, FeatureRequestsWithoutFeaturesAnswerElevenQueuedAndDirect)
{
    // Runs one past the last tag on purpose: the answer stays 11 there, so the missing feature
    // data is noticed before the tag is looked at.
    for (uint32_t tag = Request::kFeatureListTag; tag <= Request::kSettingsLoadTag + 1; ++tag) {
        EXPECT_EQ(proxy->SendFeatureRequest(tag, nullptr), 11) << tag;
        EXPECT_EQ(proxy->SendFeatureRequestDirect(tag, nullptr), 11) << tag;
    }
}

TEST_F(ActorTest, GenericRequestRunsOnTheWorkerAndCarriesItsResult)
{
    // The null arguments carry explicit types because the call's template deduces its argument
    // types from them.
    auto accepted = MakeGenericRequest(&pActorProxyInterface::RegisterInvalidationCallback, "Gain",
                                       LrxInvalidationCallback(nullptr), static_cast<void*>(nullptr));
    EXPECT_EQ(proxy->SendGenericRequest(Request::kGenericUid, &accepted), 0);
    auto refused = MakeGenericRequest(&pActorProxyInterface::RegisterInvalidationCallback, "Refused",
                                      LrxInvalidationCallback(nullptr), static_cast<void*>(nullptr));
    EXPECT_EQ(proxy->SendGenericRequest(Request::kGenericUid, &refused), -7);
    std::lock_guard<std::mutex> guard(actor->signal.Lock());
    // The first check excludes the test's own thread, the second the default id that servedOn
    // holds before any call.
    EXPECT_NE(actor->servedOn, std::this_thread::get_id());
    EXPECT_NE(actor->servedOn, std::thread::id());
}

TEST_F(ActorTest, RequestsAreRecycledThroughThePool)
{
    EXPECT_EQ(proxy->Enable(), 0);
    EXPECT_EQ(host->PoolCount("cRequest"), 1u);
    EXPECT_EQ(proxy->Disable(), 0);
    // Still 1 because Disable took the request that Enable had given back; a newly made one would
    // bring the count to 2. Nothing waits here, so the request must be back by the time the sender
    // returns.
    EXPECT_EQ(host->PoolCount("cRequest"), 1u);
}

TEST_F(ActorTest, ProxyWithoutActorAnswersSeven)
{
    cTestProxy* lone = cTestProxy::New(host, nullptr);
    EXPECT_EQ(lone->Enable(), 7);
    EXPECT_EQ(lone->SendFeatureRequestDirect(Request::kFeatureGetTag, nullptr), 7);
    EXPECT_EQ(lone->PostMessage(llk::cMessage::New(0, 0), 0), 7);
}

// AfterBlockingRun asks for deferral while a blocking run is pending. The first attempt only
// raises blockedCalls, and its 42 does not reach the sender; once the run's function is done the
// request is served again and answers.
TEST_F(ActorTest, DeferredRequestIsServedWhenTheBlockingRunEnds)
{
    llk::cFunction* run = llk::cFunction::NewEmpty(false);
    // Set while the actor is still idle, before anything is sent, so that the first request
    // already finds the run pending.
    actor->BlockUntilFunctionDone(run);
    EXPECT_FALSE(actor->NoBlockingRun());

    auto call = MakeGenericRequest(&cTestActorInterface::AfterBlockingRun, int32_t(42));
    auto answer = SendAsync(Request::kGenericUid, 0, &call);
    ASSERT_TRUE(actor->signal.WaitUntil([&] { return actor->blockedCalls == 1; }));
    // Later requests are not held up by the deferred one.
    EXPECT_EQ(proxy->Enable(), 0);
    // A wait of zero only looks: Enable, sent later, is already answered, and the deferred sender
    // must still be waiting.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    ASSERT_EQ(host->scheduler->Post(actor, {0, kFunctionActivity, 0}, run, 0), llk::kOK);
    ASSERT_TRUE(Ready(answer));
    EXPECT_EQ(answer.get(), 42);
    EXPECT_TRUE(actor->NoBlockingRun());
    // The finished run's function goes back to the pool after the deferred request is answered.
    EXPECT_TRUE(host->WaitForPoolCount("cFunction", 1u));
}

TEST_F(ActorTest, FlushedDeferredSenderWakesWithEleven)
{
    // The function is never posted, so this run cannot end and only the flush can wake the sender.
    actor->BlockUntilFunctionDone(llk::cFunction::NewEmpty(false));
    auto call = MakeGenericRequest(&cTestActorInterface::AfterBlockingRun, int32_t(42));
    auto answer = SendAsync(Request::kGenericUid, 0, &call);
    ASSERT_TRUE(actor->signal.WaitUntil([&] { return actor->blockedCalls == 1; }));

    // Teardown: halt, close and flush.
    ASSERT_EQ(host->scheduler->Halt(actor, true), llk::kOK);
    // Closing comes before flushing; otherwise a request could enter behind the flush and its
    // sender would stay asleep.
    actor->CloseRequests(true);
    actor->FlushRequests();
    ASSERT_TRUE(Ready(answer));
    EXPECT_EQ(answer.get(), 11);
}

TEST_F(ActorTest, QueuedSenderIsFlushedWhileTheActorIsBusy)
{
    // Gate occupies the actor, so whatever is sent next has to stay in the queue.
    auto gate = MakeGenericRequest(&cTestActorInterface::Gate, int32_t(5));
    auto first = SendAsync(Request::kGenericUid, 0, &gate);
    ASSERT_NO_FATAL_FAILURE(WaitInGate());
    auto second = SendAsync(Request::kEnableUid, Request::kEnableTag, nullptr);
    // The second request is queued behind the gate until the flush ends it unserved.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    actor->CloseRequests(true);
    actor->FlushRequests();
    ASSERT_TRUE(Ready(second));
    EXPECT_EQ(second.get(), 11);
    EXPECT_EQ(proxy->Disable(), 11); // closed
    // The gate opens only after the flush, which shows that a request already being served is not
    // cut off: its sender still gets 5. The flushed Enable must not have run, so the actor ends up
    // disabled.
    OpenGate();
    ASSERT_TRUE(Ready(first));
    EXPECT_EQ(first.get(), 5);
    EXPECT_FALSE(actor->IsEnabled());
}

TEST_F(ActorTest, ConcurrentSendersEachGetTheirOwnAnswer)
{
    constexpr int kThreads = 6;
    constexpr int kRequests = 150;
    std::vector<std::future<int>> mismatches;
    for (int t = 0; t < kThreads; ++t) {
        mismatches.push_back(std::async(std::launch::async, [this, t] {
            llk::cAutoreleasePool threadPool;
            int wrong = 0;
            for (int i = 0; i < kRequests; ++i) {
                // Unique for each request, since i stays below 1000: thread 2 with i 149 expects
                // 2149. An answer that reached the wrong sender would therefore show.
                const int32_t expected = t * 1000 + i;
                auto call = MakeGenericRequest(&cTestActorInterface::AfterBlockingRun, expected);
                // Alternating priorities mix the two kinds of request in the queues while all
                // threads are sending.
                const uint8_t priority = (i % 2) ? 255 : 0;
                wrong += proxy->SendRequest(Request::kGenericUid, 0, &call, priority, 0) != expected;
            }
            return wrong;
        }));
    }
    for (auto& answer : mismatches) {
        ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
        EXPECT_EQ(answer.get(), 0);
    }
    std::lock_guard<std::mutex> guard(actor->signal.Lock());
    // 6 threads with 150 requests make 900 calls. No blocking run is pending, so a request served
    // twice or lost would change the number.
    EXPECT_EQ(actor->blockedCalls, kThreads * kRequests);
}

// Unlike the flush tests, nothing closes or flushes here: the halt alone must be enough to wake a
// later sender.
TEST_F(ActorTest, RequestToAHaltedActorWakesWithEleven)
{
    ASSERT_EQ(host->scheduler->Halt(actor, true), llk::kOK);
    auto answer = SendAsync(Request::kEnableUid, Request::kEnableTag, nullptr);
    ASSERT_TRUE(Ready(answer));
    EXPECT_EQ(answer.get(), 11);
    EXPECT_FALSE(actor->IsEnabled());
}

TEST_F(ActorTest, RefusedMessageWaitsForTheBlockingRunAndIsRecycled)
{
    llk::cFunction* run = llk::cFunction::NewEmpty(false);
    actor->BlockUntilFunctionDone(run);
    llk::cMessage* refused = llk::cMessage::NewWithType(cTestActor::kRefusedMessage, 0, 0, 0);
    llk::cMessage* plain = llk::cMessage::NewWithType(1, 0, 0, 0);
    ASSERT_EQ(proxy->PostMessage(refused, 0), 0);
    ASSERT_EQ(proxy->PostMessage(plain, 0), 0);
    // Only the plain message arrives, although it was posted second: a refused message does not
    // hold up those behind it.
    ASSERT_TRUE(actor->signal.WaitUntil([&] { return actor->messages.size() == 1; }));

    // Must be set before the run's function is posted, because the end of the run offers the
    // message again at once.
    actor->acceptAll = true;
    ASSERT_EQ(host->scheduler->Post(actor, {0, kFunctionActivity, 0}, run, 0), llk::kOK);
    ASSERT_TRUE(actor->signal.WaitUntil([&] { return actor->messages.size() == 2; }));
    {
        std::lock_guard<std::mutex> guard(actor->signal.Lock());
        EXPECT_EQ(actor->messages, (std::vector<int32_t>{1, cTestActor::kRefusedMessage}));
    }
    // Both went back to the pool cleared; the request after them runs once their activity ended.
    EXPECT_EQ(proxy->Enable(), 0);
    EXPECT_EQ(host->PoolCount("cMessage"), 2u);
    // The pointer is still good because the pool holds the message; type 0 instead of 99 shows it
    // was cleared on its way back.
    EXPECT_EQ(refused->Type(), 0);
}

TEST_F(ActorTest, EventDataReachesOnEventAndGoesBack)
{
    const uint8_t bytes[] = {1, 2, 3};
    llk::cData* block = llk::cData::NewWithBytes(bytes, sizeof(bytes));
    // The activity's value, 6, comes out as the tag of OnEvent.
    ASSERT_EQ(host->scheduler->Post(actor, {6, kEventDataActivity, 0}, block, 0), llk::kOK);
    EXPECT_EQ(proxy->Enable(), 0); // served after the event's activity
    {
        std::lock_guard<std::mutex> guard(actor->signal.Lock());
        EXPECT_EQ(actor->events[0].first, 6u);
        EXPECT_EQ(actor->events[0].second, std::vector<uint8_t>(bytes, bytes + 3));
    }
    // The block goes back once the activity has ended, which may be after the request's answer.
    for (int i = 0; i < 10000 && host->releasedBlocks.load() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(host->releasedBlocks.load(), 1);
}

} // namespace
} // namespace lrx::test
