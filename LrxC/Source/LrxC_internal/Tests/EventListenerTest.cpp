/*
 * Runs the event listener against a fake event producer and checks what reaches the actor. A test
 * adds an event under a tag, fires data on it, and waits until the actor has recorded the tag and
 * the bytes. Other tests cover refused adds and removes, the size of the blocks offered to the
 * producer, prompt removal while a thread is waiting, and the return of delivered blocks. The fake
 * producer is one shared instance, so it is reset before each host is made.
 */
#include "ActorTestSupport.h"
#include "EventThread.h"
#include "llk/AutoreleasePool.h"

#include <gtest/gtest.h>

namespace lrx::test {
namespace {

class EventListenerTest : public ::testing::Test
{
protected:
    // The actor is registered with the scheduler before a test can add an event, because delivery
    // runs through the scheduler to the actor.
    void Start(uint64_t sizeMax)
    {
        cFakeEvents::Instance().Reset(sizeMax);
        host = llk::Retained(cTestHost::New(true));
        ASSERT_NE(host, nullptr);
        actor = llk::Retained(cTestActor::New(host));
        ASSERT_NE(actor, nullptr);
        ASSERT_EQ(host->scheduler->Register(actor, 0), llk::kOK);
        ASSERT_EQ(host->functions.registerEvent(this, EVENT_MODULE, &event), GC_ERR_SUCCESS);
    }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start(64)); }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed half way, so either pointer may still be null here.
        if (host && actor) {
            // The listener lets go of the actor before the scheduler does. The answer is ignored,
            // since a test may already have removed its events.
            host->listener->RemoveEvent(actor, nullptr);
            host->scheduler->Unregister(actor, true);
        }
        llk::ReleaseField(actor);
        llk::ReleaseField(host);
    }

    // Declared first and so destroyed last, after TearDown has released both fields.
    llk::cAutoreleasePool pool;
    cTestHost* host = nullptr;
    cTestActor* actor = nullptr;
    EVENT_HANDLE event = nullptr;
};

TEST_F(EventListenerTest, DeliversEventDataToTheActorUnderItsTag)
{
    ASSERT_EQ(host->listener->AddEvent(actor, 6, event), llk::kOK);
    Fire(event, {0xAA, 0xBB, 0xCC, 0xDD});
    Fire(event, {0x01});
    ASSERT_TRUE(actor->signal.WaitUntil([&] { return actor->events.size() == 2; }));
    // The events are written from another thread, so they are read under the signal's lock.
    std::lock_guard<std::mutex> guard(actor->signal.Lock());
    EXPECT_EQ(actor->events[0], (std::pair<uint64_t, std::vector<uint8_t>>{6, {0xAA, 0xBB, 0xCC, 0xDD}}));
    EXPECT_EQ(actor->events[1], (std::pair<uint64_t, std::vector<uint8_t>>{6, {0x01}}));
}

// Data larger than the event's maximum would stay queued and be offered again at once, for ever:
// it is dropped, and the events after it come through.
TEST_F(EventListenerTest, DataLargerThanTheMaximumIsDroppedAndTheNextEventDelivered)
{
    ASSERT_EQ(host->listener->AddEvent(actor, 6, event), llk::kOK);
    // The offered size is known only once the listener thread has entered its wait with a block.
    ASSERT_TRUE(cFakeEvents::Instance().WaitForWaiter(event));
    const size_t offered = cFakeEvents::Instance().LastOfferedSize(event);
    // One byte over is the smallest size that does not fit. With the maximum of 64 set in SetUp
    // the offered block is 96 bytes, so these two are 97 and 9600 bytes.
    Fire(event, std::vector<uint8_t>(offered + 1, 0xEE));
    Fire(event, std::vector<uint8_t>(offered * 100, 0xEE));
    Fire(event, {0x01});
    ASSERT_TRUE(actor->signal.WaitUntil([&] { return !actor->events.empty(); }));
    std::lock_guard<std::mutex> guard(actor->signal.Lock());
    ASSERT_EQ(actor->events.size(), 1u);
    EXPECT_EQ(actor->events[0], (std::pair<uint64_t, std::vector<uint8_t>>{6, {0x01}}));
}

TEST_F(EventListenerTest, DuplicateAndUnknownEventsAnswerSeventeen)
{
    ASSERT_EQ(host->listener->AddEvent(actor, 6, event), llk::kOK);
    EXPECT_EQ(host->listener->AddEvent(actor, 6, event), llk::kAlreadyPresent);
    const uint64_t unknownTag = 5;
    EXPECT_EQ(host->listener->RemoveEvent(actor, &unknownTag), llk::kAlreadyPresent);
    // This actor never had an event added, so even a removal of everything finds nothing.
    EXPECT_EQ(host->listener->RemoveEvent(cTestActor::New(host), nullptr), llk::kAlreadyPresent);
    const uint64_t tag = 6;
    EXPECT_EQ(host->listener->RemoveEvent(actor, &tag), llk::kOK);
    EXPECT_EQ(host->listener->RemoveEvent(actor, &tag), llk::kAlreadyPresent);
    // Once removed it can be added again.
    EXPECT_EQ(host->listener->AddEvent(actor, 6, event), llk::kOK);
}

TEST(EventListenerBlockSizeTest, BlocksAreAtLeastNinetySixBytes)
{
    // The offered size is the larger of 96 and the producer's maximum: 10 and 0 are raised to 96,
    // while 200 stays 200.
    struct
    {
        uint64_t sizeMax;
        size_t offered;
    } const cases[] = {{10, 96}, {0, 96}, {96, 96}, {200, 200}};
    for (const auto& c : cases) {
        llk::cAutoreleasePool pool;
        cFakeEvents::Instance().Reset(c.sizeMax);
        cTestHost* host = cTestHost::New(true);
        cTestActor* actor = cTestActor::New(host);
        ASSERT_EQ(host->scheduler->Register(actor, 0), llk::kOK);
        EVENT_HANDLE event = nullptr;
        ASSERT_EQ(host->functions.registerEvent(host, EVENT_MODULE, &event), GC_ERR_SUCCESS);
        ASSERT_EQ(host->listener->AddEvent(actor, 6, event), llk::kOK);
        ASSERT_TRUE(cFakeEvents::Instance().WaitForWaiter(event));
        EXPECT_EQ(cFakeEvents::Instance().LastOfferedSize(event), c.offered) << "EVENT_SIZE_MAX " << c.sizeMax;
        EXPECT_EQ(host->listener->RemoveEvent(actor, nullptr), llk::kOK);
        host->scheduler->Unregister(actor, true);
    }
}

TEST_F(EventListenerTest, EventKillEndsTheWaitPromptly)
{
    const uint64_t tags[] = {2, 6};
    EVENT_HANDLE second = nullptr;
    ASSERT_EQ(host->functions.registerEvent(this, EVENT_NEW_BUFFER, &second), GC_ERR_SUCCESS);
    ASSERT_EQ(host->listener->AddEvent(actor, tags[0], second), llk::kOK);
    ASSERT_EQ(host->listener->AddEvent(actor, tags[1], event), llk::kOK);
    // Both threads must be inside their waits before the clock starts, or the removals could be
    // quick without having had to end a wait.
    ASSERT_TRUE(cFakeEvents::Instance().WaitForWaiter(second));
    ASSERT_TRUE(cFakeEvents::Instance().WaitForWaiter(event));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host->listener->RemoveEvent(actor, &tags[0]), llk::kOK);
    // A null tag removes what the actor has left, here only tag 6, as tag 2 went in the call
    // above.
    EXPECT_EQ(host->listener->RemoveEvent(actor, nullptr), llk::kOK);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Without EventKill each thread would sit out its 4000 ms wait.
    EXPECT_LT(elapsed, std::chrono::milliseconds(cEventThread::kWaitMs / 2));
    EXPECT_EQ(host->listener->RemoveEvent(actor, nullptr), llk::kAlreadyPresent);
}

TEST_F(EventListenerTest, DeliveredBlocksAreRecycled)
{
    ASSERT_EQ(host->listener->AddEvent(actor, 6, event), llk::kOK);
    for (uint8_t i = 0; i < 40; ++i)
        Fire(event, {i});
    ASSERT_TRUE(actor->signal.WaitUntil([&] { return actor->events.size() == 40; }));
    // A request is served after the last event's activity, which gave its block back.
    cTestProxy* proxy = cTestProxy::New(host, actor);
    EXPECT_EQ(proxy->Enable(), 0);
    // Exactly one release for each delivered event; a lower count would mean a block was kept.
    EXPECT_EQ(host->releasedBlocks.load(), 40);
    std::lock_guard<std::mutex> guard(actor->signal.Lock());
    // Each payload is its own index, so this also checks that the events arrived in the order they
    // were fired.
    for (uint8_t i = 0; i < 40; ++i)
        EXPECT_EQ(actor->events[i].second, std::vector<uint8_t>{i});
}

} // namespace
} // namespace lrx::test
