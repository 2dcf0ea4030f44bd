// Event registrations and listener threads on the test producer's own event functions, whose
// EventKill ends only a wait in progress.
#include "ActorTestSupport.h"
#include "GenTLEventRegistration.h"
#include "llk/AutoreleasePool.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace lrx::test {
namespace {

constexpr EVENT_TYPE kDeviceChangedEvent = 1001; // posted by a write to the interface port

struct LoadedProducer
{
    LoadedProducer()
    {
        library = dlopen((std::string(TP_DIR) + "/TestProducerU3V.cti").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        functions.registerEvent = Fn<PGCRegisterEvent>("GCRegisterEvent");
        functions.unregisterEvent = Fn<PGCUnregisterEvent>("GCUnregisterEvent");
        functions.getData = Fn<PEventGetData>("EventGetData");
        functions.getInfo = Fn<PEventGetInfo>("EventGetInfo");
        functions.kill = Fn<PEventKill>("EventKill");
        functions.flush = Fn<PEventFlush>("EventFlush");
        if (Fn<PGCInitLib>("GCInitLib")() != GC_ERR_SUCCESS || Fn<PTLOpen>("TLOpen")(&system) != GC_ERR_SUCCESS)
            return;
        char id[64] = {};
        size_t size = sizeof(id);
        if (Fn<PTLGetInterfaceID>("TLGetInterfaceID")(system, 0, id, &size) == GC_ERR_SUCCESS)
            Fn<PTLOpenInterface>("TLOpenInterface")(system, id, &interface);
    }
    ~LoadedProducer()
    {
        if (!library)
            return;
        Fn<PGCCloseLib>("GCCloseLib")();
        dlclose(library);
    }
    template <class F> F Fn(const char* name) const { return reinterpret_cast<F>(dlsym(library, name)); }
    GC_ERROR PostDeviceChange() const
    {
        const uint32_t whatAndData[2] = {1, 1};
        size_t size = sizeof(whatAndData);
        return Fn<PGCWritePort>("GCWritePort")(interface, 0x1000, whatAndData, &size);
    }

    void* library = nullptr;
    tEventFunctions functions;
    TL_HANDLE system = nullptr;
    IF_HANDLE interface = nullptr;
};

// A host whose listener calls the loaded producer, and an actor it schedules.
class ProducerEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(producer.interface, nullptr) << dlerror();
        host = cTestHost::New(false);
        ASSERT_NE(host, nullptr);
        host->functions = producer.functions;
        host->listener = llk::Retained(cEventListener::Create(host->scheduler, producer.functions));
        actor = cTestActor::New(host);
        ASSERT_EQ(host->scheduler->Register(actor, 0), llk::kOK);
    }
    void TearDown() override
    {
        if (host && actor)
            host->scheduler->Unregister(actor, true);
    }

    LoadedProducer producer;
    llk::cAutoreleasePool pool;
    cTestHost* host = nullptr;
    cTestActor* actor = nullptr;
};

TEST_F(ProducerEventsTest, ListenerDeliversAndResetStopsPromptly)
{
    {
        GenTLEventRegistration registration;
        ASSERT_EQ(registration.Setup(6, producer.interface, actor, kDeviceChangedEvent, host), 0u);
        // A second registration of the same event is refused by the producer.
        GenTLEventRegistration twice;
        EXPECT_EQ(twice.Setup(6, producer.interface, actor, kDeviceChangedEvent, host), 107u);

        ASSERT_EQ(producer.PostDeviceChange(), GC_ERR_SUCCESS);
        ASSERT_EQ(producer.PostDeviceChange(), GC_ERR_SUCCESS);
        ASSERT_TRUE(actor->signal.WaitUntil([&] { return actor->events.size() == 2; }));
        {
            std::lock_guard<std::mutex> guard(actor->signal.Lock());
            EXPECT_EQ(actor->events[0].first, 6u);
            EXPECT_EQ(actor->events[0].second.size(), 264u);
        }
        const auto start = std::chrono::steady_clock::now();
        registration.Reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
        EXPECT_EQ(registration.State(), 0u);
    }
    // Unregistered: the event can be registered again.
    GenTLEventRegistration again;
    EXPECT_EQ(again.Setup(6, producer.interface, actor, kDeviceChangedEvent, host), 0u);
    again.Reset();
}

// The shutdown ends the listener's threads before the producers may be finalised: afterwards
// nothing is delivered or added, and the registrations still go as usual.
TEST_F(ProducerEventsTest, EndedThreadsDeliverNothingAndTakeNoNewEvent)
{
    {
        GenTLEventRegistration registration;
        ASSERT_EQ(registration.Setup(6, producer.interface, actor, kDeviceChangedEvent, host), 0u);
        host->listener->EndThreads();
        EVENT_HANDLE other = nullptr;
        ASSERT_EQ(producer.functions.registerEvent(producer.system, 1000, &other), GC_ERR_SUCCESS);
        EXPECT_EQ(host->listener->AddEvent(actor, 7, other), llk::kClosed);
        producer.functions.unregisterEvent(producer.system, 1000);
        // Left in the producer's queue: no thread takes it any more.
        ASSERT_EQ(producer.PostDeviceChange(), GC_ERR_SUCCESS);
        registration.Reset();
        EXPECT_EQ(registration.State(), 0u);
        std::lock_guard<std::mutex> guard(actor->signal.Lock());
        EXPECT_TRUE(actor->events.empty());
    }
}

} // namespace
} // namespace lrx::test
