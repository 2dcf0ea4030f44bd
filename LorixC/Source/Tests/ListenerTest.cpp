// Event and union listeners against the test producer's system-module events: delivery,
// duplicate registrations, block sizes and prompt removal.
#include "Aggregate.h"
#include "CoreFixture.h"
#include "EventListener.h"
#include "Helper.h"
#include "Producer.h"
#include "UnionListener.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

namespace lrx::test {
namespace {

constexpr EVENT_TYPE kListChanged = 1000;
constexpr uint64_t kVendorEventRegister = 0x1000;

// Holds each delivery on the thread that makes it until the test opens the gate.
class GatedActor : public llk::pActiveObject
{
public:
    static GatedActor* New(pListener* listener)
    {
        return llk::tFactory::Make<GatedActor>([&](GatedActor* actor) {
            actor->listener_ = listener;
            return llk::kOK;
        });
    }
    uint32_t OnActivity(const llk::tActivity*, llk::pObject* argument) override
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            entered_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
        }
        if (argument && argument->ClassCode() == llk::kClassData)
            listener_->ReturnData(static_cast<llk::cData*>(argument));
        return llk::kOK;
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    pListener* listener_ = nullptr;
    std::mutex mutex_; // protects: entered_, open_
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

class ListenerTest : public CoreTest
{
protected:
    void Load(const char* variant)
    {
        aggregate_ = cAggregate::New(ProducerPath(variant).c_str(), global_);
        ASSERT_NE(aggregate_, nullptr);
        producer_ = aggregate_->Producer();
        helper_ = aggregate_->Helper();
        actor_ = RecordingActor::New(helper_->Listener());
        ASSERT_EQ(helper_->ScheduleActor(actor_, 0), llk::kOK);
        ASSERT_TRUE(producer_->GCRegisterEvent(producer_->TLHandle(), kListChanged, &event_));
    }
    // The system module posts its interface-list event when its vendor register is written.
    void Fire(uint32_t value)
    {
        size_t size = sizeof(value);
        ASSERT_TRUE(producer_->GCWritePort(producer_->TLHandle(), kVendorEventRegister, &value, &size));
    }
    void TearDown() override
    {
        if (helper_)
            helper_->RemoveActor(actor_);
        CoreTest::TearDown();
    }
    cAggregate* aggregate_ = nullptr;
    cProducer* producer_ = nullptr;
    cHelper* helper_ = nullptr;
    RecordingActor* actor_ = nullptr;
    EVENT_HANDLE event_ = nullptr;
};

TEST_F(ListenerTest, EventListenerDeliversDataThroughTheScheduler)
{
    ASSERT_NO_FATAL_FAILURE(Load("TestProducerU3V"));
    ASSERT_EQ(helper_->AddEvent(actor_, 7, event_), llk::kOK);
    ASSERT_NO_FATAL_FAILURE(Fire(0x11223344));
    const auto records = actor_->WaitFor(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].activity, (llk::tActivity{7, kActivityEventData, 0}));
    ASSERT_EQ(records[0].data.size(), 4u);
    uint32_t value = 0;
    std::memcpy(&value, records[0].data.data(), 4);
    EXPECT_EQ(value, 0x11223344u);
    // The event's maximum is 16 bytes; blocks are never smaller than 96.
    EXPECT_EQ(records[0].capacity, kMinimumEventDataSize);
}

TEST_F(ListenerTest, EventListenerRefusesADuplicateRegistration)
{
    ASSERT_NO_FATAL_FAILURE(Load("TestProducerU3V"));
    auto* listener = static_cast<cEventListener*>(helper_->Listener());
    ASSERT_EQ(helper_->AddEvent(actor_, 7, event_), llk::kOK);
    cEventThread* thread = listener->FindThread(actor_, 7);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->DataSize(), kMinimumEventDataSize);
    EXPECT_EQ(helper_->AddEvent(actor_, 7, event_), llk::kAlreadyPresent);
    EXPECT_EQ(listener->FindThread(actor_, 7), thread);
    // Exactly one thread waits: one event is delivered once.
    ASSERT_NO_FATAL_FAILURE(Fire(1));
    ASSERT_NO_FATAL_FAILURE(Fire(2));
    EXPECT_EQ(actor_->WaitFor(2).size(), 2u);
    EXPECT_EQ(helper_->RemoveEvent(actor_, 8), llk::kAlreadyPresent);
    EXPECT_EQ(helper_->RemoveEvent(actor_, 7), llk::kOK);
    EXPECT_EQ(helper_->RemoveEvent(actor_, 7), llk::kAlreadyPresent);
}

// The thread waits up to 4000 ms in EventGetData; removal kills the wait instead.
TEST_F(ListenerTest, RemovingARegistrationEndsAWaitingThreadPromptly)
{
    ASSERT_NO_FATAL_FAILURE(Load("TestProducerU3V"));
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(helper_->AddEvent(actor_, 7, event_), llk::kOK);
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 20));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(helper_->RemoveEvent(actor_, 7), llk::kOK);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    }
}

TEST_F(ListenerTest, RemovingEveryTagOfAnActor)
{
    ASSERT_NO_FATAL_FAILURE(Load("TestProducerU3V"));
    EVENT_HANDLE deviceEvent = nullptr;
    IF_HANDLE iface = nullptr;
    char id[64];
    size_t size = sizeof(id);
    ASSERT_TRUE(producer_->TLGetInterfaceID(0, id, &size));
    ASSERT_TRUE(producer_->TLOpenInterface(id, &iface));
    ASSERT_TRUE(producer_->GCRegisterEvent(iface, 1001, &deviceEvent));
    ASSERT_EQ(helper_->AddEvent(actor_, 7, event_), llk::kOK);
    ASSERT_EQ(helper_->AddEvent(actor_, 8, deviceEvent), llk::kOK);
    EXPECT_EQ(helper_->RemoveEvent(actor_, 0), llk::kOK);
    auto* listener = static_cast<cEventListener*>(helper_->Listener());
    EXPECT_EQ(listener->FindThread(actor_, 7), nullptr);
    EXPECT_EQ(helper_->RemoveEvent(actor_, 0), llk::kAlreadyPresent);
    producer_->IFClose(iface);
}

TEST_F(ListenerTest, UnionListenerDeliversAndForgetsRegistrations)
{
    ASSERT_NO_FATAL_FAILURE(Load("TestProducerGEV"));
    auto* listener = static_cast<cUnionListener*>(helper_->Listener());
    ASSERT_EQ(listener->ClassCode(), kClassUnionListener);
    ASSERT_EQ(helper_->AddEvent(actor_, 7, event_), llk::kOK);
    EXPECT_EQ(helper_->AddEvent(actor_, 9, event_), llk::kAlreadyPresent);
    EXPECT_EQ(listener->DataSize(), kMinimumEventDataSize);
    ASSERT_NO_FATAL_FAILURE(Fire(0x55));
    const auto records = actor_->WaitFor(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].activity, (llk::tActivity{7, kActivityEventData, 0}));
    ASSERT_EQ(records[0].data.size(), 4u);
    EXPECT_EQ(records[0].data[0], 0x55);

    EXPECT_EQ(helper_->RemoveEvent(actor_, 8), llk::kNotFound);
    EXPECT_TRUE(listener->HasActor(actor_));
    EXPECT_EQ(helper_->RemoveEvent(actor_, 7), llk::kOK);
    EXPECT_FALSE(listener->HasActor(actor_));
    EXPECT_EQ(helper_->RemoveEvent(actor_, 7), llk::kAlreadyPresent);
}

// New-buffer data (tag 11) skips the scheduler: the union thread runs the actor itself.
TEST_F(ListenerTest, UnionListenerHandsTag11ToTheActorDirectly)
{
    ASSERT_NO_FATAL_FAILURE(Load("TestProducerGEV"));
    ASSERT_EQ(helper_->AddEvent(actor_, kNewBufferTag, event_), llk::kOK);
    ASSERT_NO_FATAL_FAILURE(Fire(1));
    const auto records = actor_->WaitFor(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].activity, (llk::tActivity{kNewBufferTag, kActivityEventData, 0}));
    EXPECT_NE(dynamic_cast<cUnionListenerThread*>(records[0].runner), nullptr);
}

// Once a removal returns, the union thread holds no reference to the actor: an owner that lets
// go of it afterwards must not leave its last reference, and the aggregate behind it, to the
// listener's own thread.
TEST_F(ListenerTest, UnionListenerRemovalWaitsForTheDeliveryInProgress)
{
    ASSERT_NO_FATAL_FAILURE(Load("TestProducerGEV"));
    GatedActor* gated = llk::Retained(GatedActor::New(helper_->Listener()));
    const uint32_t ownReferences = gated->RetainCount();
    ASSERT_EQ(helper_->AddEvent(gated, kNewBufferTag, event_), llk::kOK);
    ASSERT_NO_FATAL_FAILURE(Fire(1));
    ASSERT_TRUE(gated->WaitEntered());
    std::promise<uint32_t> referencesAfterRemoval;
    std::future<uint32_t> removed = referencesAfterRemoval.get_future();
    std::thread remover([&] {
        helper_->RemoveEvent(gated, kNewBufferTag);
        referencesAfterRemoval.set_value(gated->RetainCount());
    });
    // A removal that does not wait returns while the gate is still shut.
    removed.wait_for(std::chrono::milliseconds(300));
    gated->Open();
    remover.join();
    EXPECT_EQ(removed.get(), ownReferences);
    gated->Release();
}

// The library's stop ends the listeners' waits in the producer before it waits for callbacks:
// afterwards no listener thread runs, and nothing registers again.
class ListenerEnd : public ListenerTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ListenerEnd, EndThreadsLeavesNoThreadAndRefusesRegistrations)
{
    ASSERT_NO_FATAL_FAILURE(Load(GetParam()));
    ASSERT_EQ(helper_->AddEvent(actor_, 7, event_), llk::kOK);
    auto* events = dynamic_cast<cEventListener*>(helper_->Listener());
    cEventThread* thread = events ? llk::Retained(events->FindThread(actor_, 7)) : nullptr;
    helper_->Listener()->EndThreads();
    if (thread) {
        EXPECT_FALSE(thread->IsAlive());
        thread->Release();
    }
    EXPECT_EQ(helper_->AddEvent(actor_, 9, event_), llk::kClosed);
    EXPECT_EQ(helper_->RemoveEvent(actor_, 7), llk::kOK);
    helper_->Listener()->EndThreads(); // a second end finds nothing to do
}

INSTANTIATE_TEST_SUITE_P(BothKinds, ListenerEnd, ::testing::Values("TestProducerU3V", "TestProducerGEV"));

// The event listener's twin: released with a registration left, it ends that registration's
// thread before it goes, instead of leaving the thread on a freed listener.
TEST_F(ListenerTest, ReleasingTheEventListenerWithRegistrationsLeft)
{
    ASSERT_NO_FATAL_FAILURE(Load("TestProducerU3V"));
    ASSERT_EQ(helper_->AddEvent(actor_, 7, event_), llk::kOK);
    auto* listener = static_cast<cEventListener*>(helper_->Listener());
    cEventThread* thread = llk::Retained(listener->FindThread(actor_, 7));
    ASSERT_NE(thread, nullptr);
    helper_ = nullptr;
    pool_.Drain(); // releases aggregate, helper and listener
    EXPECT_FALSE(thread->IsAlive());
    thread->Release();
}

// Releasing the union listener with registrations left stops its thread and deletes the union.
TEST_F(ListenerTest, ReleasingTheUnionListenerWithRegistrationsLeft)
{
    ASSERT_NO_FATAL_FAILURE(Load("TestProducerGEV"));
    ASSERT_EQ(helper_->AddEvent(actor_, 7, event_), llk::kOK);
    helper_ = nullptr;
    pool_.Drain(); // releases aggregate, helper and listener
    SUCCEED();
}

} // namespace
} // namespace lrx::test
