/*
 * Checks the object that ties a producer's event to the listener for as long as it lives. Register
 * obtains the event from the producer, Attach hands it to the listener, and Detach and Reset undo
 * those steps; Setup does the first two in one call and answers with a code instead of throwing.
 * Most tests use a host without a real listener, which counts adds and removes and gives the
 * answer the test chose. The last test uses a real listener thread and follows an event to the
 * actor.
 */
#include "ActorTestSupport.h"
#include "GenTLEventRegistration.h"
#include "llk/AutoreleasePool.h"

#include <gtest/gtest.h>

#include <functional>

namespace lrx::test {
namespace {

class EventRegistrationTest : public ::testing::Test
{
protected:
    // Without a listener, the host answers adds from addEventAnswer, so a test can make an attach
    // fail at will.
    void Make(bool withListener)
    {
        cFakeEvents::Instance().Reset();
        host = llk::Retained(cTestHost::New(withListener));
        ASSERT_NE(host, nullptr);
        actor = llk::Retained(cTestActor::New(host));
        ASSERT_NE(actor, nullptr);
        ASSERT_EQ(host->scheduler->Register(actor, 0), llk::kOK);
    }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Make(false)); }
    void TearDown() override
    {
        if (host && actor)
            host->scheduler->Unregister(actor, true);
        llk::ReleaseField(actor);
        llk::ReleaseField(host);
    }
    void Register(GenTLEventRegistration& registration)
    {
        registration.Register(6, &module, actor, EVENT_MODULE, host);
    }

    llk::cAutoreleasePool pool;
    cTestHost* host = nullptr;
    cTestActor* actor = nullptr;
    // Only the address is used: it serves as the module handle, and Refuse is given the same
    // address to pick it out.
    int module = 0;
};

TEST_F(EventRegistrationTest, TransitionsOfTheStateMachine)
{
    host->addEventAnswer = llk::kOK;
    struct Step
    {
        const char* name;
        std::function<void(GenTLEventRegistration&)> action;
        // 0 is empty, 1 is registered with the producer, 2 is also attached to the listener.
        uint32_t state;
        // The three counts are running totals since the start of the test, not changes made by the
        // step.
        int added;
        int removed;
        int unregistered;
    };
    // The steps share one registration, so their order matters. Detach in state 1 and a second
    // Attach in state 2 change nothing. Reset from state 2 goes all the way back: removed rises
    // from 1 to 2 and unregistered from 0 to 1, and a second Reset adds to neither.
    const Step steps[] = {
        {"register", [&](GenTLEventRegistration& r) { Register(r); }, 1, 0, 0, 0},
        {"detach while registered", [](GenTLEventRegistration& r) { r.Detach(); }, 1, 0, 0, 0},
        {"attach", [](GenTLEventRegistration& r) { r.Attach(); }, 2, 1, 0, 0},
        {"attach again", [](GenTLEventRegistration& r) { r.Attach(); }, 2, 1, 0, 0},
        {"detach", [](GenTLEventRegistration& r) { r.Detach(); }, 1, 1, 1, 0},
        {"attach after detach", [](GenTLEventRegistration& r) { r.Attach(); }, 2, 2, 1, 0},
        {"reset", [](GenTLEventRegistration& r) { r.Reset(); }, 0, 2, 2, 1},
        {"reset again", [](GenTLEventRegistration& r) { r.Reset(); }, 0, 2, 2, 1},
    };
    GenTLEventRegistration registration;
    EXPECT_EQ(registration.State(), 0u);
    EXPECT_EQ(registration.Type(), -1);
    for (const Step& step : steps) {
        step.action(registration);
        EXPECT_EQ(registration.State(), step.state) << step.name;
        EXPECT_EQ(host->added.load(), step.added) << step.name;
        EXPECT_EQ(host->removed.load(), step.removed) << step.name;
        EXPECT_EQ(cFakeEvents::Instance().Unregistered(), step.unregistered) << step.name;
    }
    // Unlike the repeated calls above, attaching with no event registered is an error.
    EXPECT_THROW(registration.Attach(), EventAccessException);
}

TEST_F(EventRegistrationTest, RegisterRefusedByTheProducerThrows)
{
    cFakeEvents::Instance().Refuse(&module);
    GenTLEventRegistration registration;
    EXPECT_THROW(Register(registration), EventAccessException);
    // A refused registration leaves the object empty, so there is nothing to unregister later.
    EXPECT_EQ(registration.State(), 0u);
}

TEST_F(EventRegistrationTest, SetupAnswers)
{
    struct
    {
        const char* name;
        bool producerRefuses;
        uint32_t listenerAnswer;
        // Setup's own answer is an internal code; ErrorMappingTest maps 107 to
        // LrxErrorInvalidAccess.
        uint32_t answer;
        uint32_t state;
        int unregistered;
    } const cases[] = {
        {"accepted", false, llk::kOK, 0, 2, 0},
        {"producer refuses", true, llk::kOK, 107, 0, 0},
        {"listener refuses", false, llk::kNoMemory, 4, 0, 1},
    };
    for (const auto& c : cases) {
        cFakeEvents::Instance().Reset();
        cFakeEvents::Instance().Refuse(c.producerRefuses ? &module : nullptr);
        host->addEventAnswer = c.listenerAnswer;
        {
            // The checks run before this object is destroyed, so the one unregistration in the
            // "listener refuses" row comes from Setup undoing its own registration, not from the
            // destructor.
            GenTLEventRegistration registration;
            EXPECT_EQ(registration.Setup(6, &module, actor, EVENT_MODULE, host), c.answer) << c.name;
            EXPECT_EQ(registration.State(), c.state) << c.name;
            EXPECT_EQ(cFakeEvents::Instance().Unregistered(), c.unregistered) << c.name;
        }
    }
}

TEST_F(EventRegistrationTest, MoveResetsTheTargetAndEmptiesTheSource)
{
    GenTLEventRegistration target;
    Register(target);
    GenTLEventRegistration source;
    source.Register(4, &module, actor, EVENT_FEATURE_INVALIDATE, host);
    // Taken before the move, because the source is empty afterwards.
    EVENT_HANDLE moved = source.Event();

    target = std::move(source);
    EXPECT_EQ(cFakeEvents::Instance().Unregistered(), 1); // the target's own event
    EXPECT_EQ(source.State(), 0u);
    // The state moves along with the event: the source was registered but not attached, and so is
    // the target.
    EXPECT_EQ(target.State(), 1u);
    EXPECT_EQ(target.Tag(), 4u);
    EXPECT_EQ(target.Type(), EVENT_FEATURE_INVALIDATE);
    EXPECT_EQ(target.Event(), moved);
}

TEST_F(EventRegistrationTest, DestructionUnregisters)
{
    {
        GenTLEventRegistration registration;
        Register(registration);
    }
    EXPECT_EQ(cFakeEvents::Instance().Unregistered(), 1);
}

// The whole path: registration, listener thread, scheduler, actor, and back.
TEST(EventRegistrationListenerTest, SetupDeliversEventsUntilReset)
{
    llk::cAutoreleasePool pool;
    cFakeEvents::Instance().Reset();
    cTestHost* host = cTestHost::New(true);
    ASSERT_NE(host, nullptr);
    cTestActor* actor = cTestActor::New(host);
    ASSERT_EQ(host->scheduler->Register(actor, 0), llk::kOK);
    int module = 0;
    {
        GenTLEventRegistration registration;
        ASSERT_EQ(registration.Setup(5, &module, actor, EVENT_REMOTE_DEVICE, host), 0u);
        Fire(registration.Event(), {7, 7});
        ASSERT_TRUE(actor->signal.WaitUntil([&] { return actor->events.size() == 1; }));
        {
            std::lock_guard<std::mutex> guard(actor->signal.Lock());
            EXPECT_EQ(actor->events[0], (std::pair<uint64_t, std::vector<uint8_t>>{5, {7, 7}}));
        }
        // With the listener thread back in its wait, Reset has to end a wait in progress.
        ASSERT_TRUE(cFakeEvents::Instance().WaitForWaiter(registration.Event()));
        registration.Reset();
        EXPECT_EQ(registration.State(), 0u);
        EXPECT_EQ(cFakeEvents::Instance().Unregistered(), 1);
    }
    // Reset already took the event off the listener, so nothing is left for this actor.
    EXPECT_EQ(host->listener->RemoveEvent(actor, nullptr), llk::kAlreadyPresent);
    host->scheduler->Unregister(actor, true);
}

} // namespace
} // namespace lrx::test
