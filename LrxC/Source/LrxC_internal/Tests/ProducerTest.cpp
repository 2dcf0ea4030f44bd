// Producer binding, aggregates and the scheduling helper over the test producer's variants.
#include "Aggregate.h"
#include "Global.h"
#include "Helper.h"
#include "Producer.h"
#include "TestFiles.h"
#include "llk/ProducerGate.h"
#include "llk/ActiveObject.h"
#include "llk/AutoreleasePool.h"
#include "llk/Function.h"
#include "llk/XMLBundle.h"

#include <gtest/gtest.h>

#include <string>

#include <dlfcn.h>

namespace {

// Loads variants of a test producer library through lrx::cProducer and lrx::cAggregate and checks
// the codes, handles and scheduler values that come back. The variant name picks the .cti file
// under TP_DIR, so a row of a table stands for one producer behaviour. Tests of the producer alone
// need just an autorelease pool; tests of an aggregate derive from WithContext, whose Make has to
// write a configuration and create the global object before an aggregate can be built. The buffer
// information tests share AskSizes, whose marks tell an entry that was never asked from one that
// was answered.
std::string ProducerFile(const char* variant)
{
    return std::string(TP_DIR) + "/" + variant + ".cti";
}

TEST(Producer, InitialisationAndRequiredEntries)
{
    // Nothing below releases what Create returns, so the pool is declared before the first call
    // and outlives the raw pointers.
    llk::cAutoreleasePool pool;
    const struct
    {
        const char* variant;
        int32_t code;
        bool withEx;
    } cases[] = {
        {"TestProducerU3V", 0, false},          // GCInitLib only
        {"TestProducerGEV", 0, true},           // GCInitLibEx preferred
        {"TestProducerNoInit", 7, false},       // neither initialisation function
        {"TestProducerNoStackedPort", 5, false}, // GCReadPortStacked is required though never called
        {"TestProducerInitFails", GC_ERR_ERROR, false},
        {"TestProducerNullTL", 7, false},
        {"NoSuchProducer", 7, false},
    };
    for (const auto& c : cases) {
        // 99 is none of the expected codes, so a Create that leaves the code unwritten also fails
        // the rows that expect 0.
        int32_t code = 99;
        lrx::cProducer* producer = lrx::cProducer::Create(ProducerFile(c.variant).c_str(), &code);
        EXPECT_EQ(code, c.code) << c.variant;
        EXPECT_EQ(producer != nullptr, c.code == 0) << c.variant;
        // A refused row ends here, as the checks below dereference the producer.
        if (!producer)
            continue;
        EXPECT_EQ(producer->InitialisedWithEx(), c.withEx) << c.variant;
        EXPECT_NE(producer->TLHandle(), nullptr);
        EXPECT_FALSE(producer->HasStackedBufferInfo());
    }
}

// Another user of the process (the other C library, the class API, the application's own GenTL
// code) initialised the producer first: dropping it leaves it initialised and open for that user.
TEST(Producer, InitialisedElsewhereIsLeftToItsUser)
{
    llk::cAutoreleasePool pool;
    const std::string path = ProducerFile("TestProducerU3V");
    // The dynamic loader keeps one instance of a library per process, so opening the same path
    // here and in Create reaches the same static data. That is how the initialisation done below
    // becomes visible to Create.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    const auto init = reinterpret_cast<PGCInitLib>(dlsym(library, "GCInitLib"));
    const auto open = reinterpret_cast<PTLOpen>(dlsym(library, "TLOpen"));
    const auto numInterfaces = reinterpret_cast<PTLGetNumInterfaces>(dlsym(library, "TLGetNumInterfaces"));
    const auto close = reinterpret_cast<PTLClose>(dlsym(library, "TLClose"));
    const auto closeLib = reinterpret_cast<PGCCloseLib>(dlsym(library, "GCCloseLib"));
    // A missing symbol comes back from dlsym as null; testing all of them first turns a crash into
    // a failed assertion.
    ASSERT_TRUE(init && open && numInterfaces && close && closeLib);
    ASSERT_EQ(init(), GC_ERR_SUCCESS);
    TL_HANDLE system = nullptr;
    ASSERT_EQ(open(&system), GC_ERR_SUCCESS);

    int32_t code = 0;
    EXPECT_EQ(lrx::cProducer::Create(path.c_str(), &code), nullptr);
    EXPECT_EQ(code, GC_ERR_RESOURCE_IN_USE);

    uint32_t count = 0;
    // The handle opened before the refused Create must still answer. Had Create closed the library
    // or the system on its way out, this call would fail.
    EXPECT_EQ(numInterfaces(system, &count), GC_ERR_SUCCESS);
    // Closed in the reverse order of opening: the system, then the library's initialisation, and
    // the code itself is unloaded last.
    EXPECT_EQ(close(system), GC_ERR_SUCCESS);
    EXPECT_EQ(closeLib(), GC_ERR_SUCCESS);
    dlclose(library);
}

TEST(Producer, OptionalChunkDataReportsNotImplemented)
{
    llk::cAutoreleasePool pool;
    lrx::cProducer* producer = lrx::cProducer::Create(ProducerFile("TestProducerNoParents").c_str());
    ASSERT_NE(producer, nullptr);
    EXPECT_FALSE(producer->IsBound(lrx::cProducer::kDSGetBufferChunkData));
    size_t count = 0;
    GC_ERROR code = 0;
    // The code starts as 0, which is success, so the value expected below must have been written
    // by the call itself.
    EXPECT_FALSE(producer->DSGetBufferChunkData(nullptr, nullptr, nullptr, &count, &code));
    EXPECT_EQ(code, GC_ERR_NOT_IMPLEMENTED);
}

// Entries that each ask for the buffer size into `value`, their result marked as not yet given.
template <size_t N> void AskSizes(DS_BUFFER_INFO_STACKED (&entries)[N], uint64_t* value)
{
    for (auto& e : entries) {
        e.iInfoCmd = BUFFER_INFO_SIZE;
        // All entries point to the same value, so the value cannot show which entry was answered;
        // only iResult can.
        e.pBuffer = value;
        e.iSize = sizeof *value;
        // GenTL answers with 0 or a negative code, so an entry that still holds 1 afterwards was
        // not asked.
        e.iResult = 1;
    }
}

TEST(Producer, BufferInfoEntryByEntryWithoutTheStackedQuery)
{
    llk::cAutoreleasePool pool;
    lrx::cProducer* producer = lrx::cProducer::Create(ProducerFile("TestProducerU3V").c_str());
    ASSERT_NE(producer, nullptr);
    GC_ERROR code = 0;
    // Two entries are announced but the table is null: the call is refused as a whole instead of
    // walking the entries.
    EXPECT_FALSE(producer->GetBufferInfo(nullptr, nullptr, nullptr, 2, &code));
    EXPECT_EQ(code, GC_ERR_INVALID_PARAMETER);
    // Each entry carries its own failure; the call itself succeeds.
    uint64_t value = 0;
    DS_BUFFER_INFO_STACKED entries[2] = {};
    AskSizes(entries, &value);
    // The null handles make both entries fail, yet the call returns true. A caller has to look at
    // each iResult and not just at the return value.
    EXPECT_TRUE(producer->GetBufferInfo(nullptr, nullptr, entries, 2, &code));
    EXPECT_EQ(code, GC_ERR_SUCCESS);
    EXPECT_LT(entries[0].iResult, 0);
    EXPECT_LT(entries[1].iResult, 0);

    // A producer that is no longer initialised ends the walk: the third entry is not asked.
    DS_BUFFER_INFO_STACKED three[3] = {};
    AskSizes(three, &value);
    three[1].iInfoCmd = 0x7FFF0001; // the test producer's not-initialised query
    // Entry 0 fails as in the table above and the walk goes on; entry 1 answers
    // GC_ERR_NOT_INITIALIZED, which becomes the code of the whole call; entry 2 keeps its mark of
    // 1.
    EXPECT_FALSE(producer->GetBufferInfo(nullptr, nullptr, three, 3, &code));
    EXPECT_EQ(code, GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(three[1].iResult, GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(three[2].iResult, 1);
}

// Buffer information of producers that export the stacked query: one that implements it, and one
// that answers GC_ERR_NOT_IMPLEMENTED and is then asked entry by entry.
TEST(Producer, StackedBufferInfoAndItsFallBack)
{
    llk::cAutoreleasePool pool;
    uint64_t value = 0;
    DS_BUFFER_INFO_STACKED entries[2] = {};
    AskSizes(entries, &value);
    GC_ERROR code = 0;
    lrx::cProducer* stacked = lrx::cProducer::Create(ProducerFile("TestProducerStackedInfo").c_str());
    ASSERT_NE(stacked, nullptr);
    ASSERT_TRUE(stacked->HasStackedBufferInfo());
    // Asked once for the whole table; no stream or buffer, so it refuses the call as a whole.
    EXPECT_FALSE(stacked->GetBufferInfo(nullptr, nullptr, entries, 2, &code));
    EXPECT_EQ(code, GC_ERR_INVALID_HANDLE);
    // An ordinary failure such as an invalid handle does not give up the stacked query; only the
    // not-implemented answer tested below does.
    EXPECT_TRUE(stacked->HasStackedBufferInfo());

    lrx::cProducer* older = lrx::cProducer::Create(ProducerFile("TestProducerStackedInfoNotImplemented").c_str());
    ASSERT_NE(older, nullptr);
    // True at first, because the library exports the function; that it is not implemented shows
    // only when it is called.
    ASSERT_TRUE(older->HasStackedBufferInfo());
    EXPECT_TRUE(older->GetBufferInfo(nullptr, nullptr, entries, 2, &code));
    EXPECT_EQ(code, GC_ERR_SUCCESS);
    EXPECT_EQ(entries[0].iResult, GC_ERR_INVALID_HANDLE) << "asked entry by entry";
    EXPECT_EQ(entries[1].iResult, GC_ERR_INVALID_HANDLE);
    // The fallback is remembered: after the first not-implemented answer the producer no longer
    // counts as having the stacked query.
    EXPECT_FALSE(older->HasStackedBufferInfo());
}

// Once the exit has closed the producer gate, no buffer information is asked of a producer: the
// call ends at the first entry, answered GC_ERR_NOT_INITIALIZED, whichever way the producer is asked.
TEST(Producer, BufferInfoStopsAtTheClosedGate)
{
    llk::cAutoreleasePool pool;
    for (const char* variant : {"TestProducerU3V", "TestProducerStackedInfo", "TestProducerStackedInfoNotImplemented"}) {
        SCOPED_TRACE(variant);
        lrx::cProducer* producer = lrx::cProducer::Create(ProducerFile(variant).c_str());
        ASSERT_NE(producer, nullptr);
        uint64_t value = 0;
        DS_BUFFER_INFO_STACKED entries[2] = {};
        AskSizes(entries, &value);
        GC_ERROR code = 0;
        // Closed only after Create has succeeded, so that the gate stops the query and not the
        // creation.
        llk::CloseProducers();
        // The result is kept in a local so that the gate is open again before any check runs. The
        // gate is not tied to one producer, and the next variant has to be created with it open.
        const bool answered = producer->GetBufferInfo(nullptr, nullptr, entries, 2, &code);
        llk::OpenProducers();
        EXPECT_FALSE(answered);
        EXPECT_EQ(code, GC_ERR_NOT_INITIALIZED);
        EXPECT_EQ(entries[1].iResult, 1) << "asked past the closed gate";
    }
}

// Gives a test a global object made from its own configuration. Make is called by the test and not
// by a SetUp, since the configuration differs from test to test. Callers wrap it in
// ASSERT_NO_FATAL_FAILURE, because a failed ASSERT inside Make leaves only Make and the test would
// carry on without a usable global.
class WithContext : public ::testing::Test
{
protected:
    void Make(const std::string& configuration)
    {
        lrx::test::WriteText(dir / "LrxC.xml", configuration);
        int32_t code = -1;
        global = llk::Retained(lrx::cGlobal::Create((dir / "LrxC.xml").c_str(), &code));
        ASSERT_EQ(code, 0);
    }
    void TearDown() override
    {
        // Null when Make was not called or its creation failed.
        if (global)
            global->Release();
    }
    // Declared first and so destroyed last: autoreleased objects stay alive until TearDown has
    // given up the reference to the global.
    llk::cAutoreleasePool pool;
    lrx::test::TempDir dir;
    lrx::cGlobal* global = nullptr;
};

TEST_F(WithContext, AggregateChecksVersionAndType)
{
    ASSERT_NO_FATAL_FAILURE(Make("<Settings/>"));
    const struct
    {
        const char* variant;
        int32_t code;
        // Compared only when an aggregate was created. A 0 beside code 0 is therefore a real
        // expectation, while a 0 beside a refusal is a filler.
        uint32_t type;
    } cases[] = {
        {"TestProducerU3V", 0, 7},         {"TestProducerUSB3Minor4", 0, 0}, {"TestProducerGEV", 0, 1},
        {"TestProducerMixed", 0, 11},      {"TestProducerLowercaseGev", 0, 0},
        {"TestProducerGenTL2", GC_ERR_NOT_IMPLEMENTED, 0},
        {"TestProducerNoVersion", 0, 7}, // a producer that cannot tell its version is used
        {"TestProducerNoInit", 2, 0},
    };
    // The aggregate has its own codes: TestProducerNoInit gives 2 here, where cProducer::Create
    // gives 7 for the same file.
    for (const auto& c : cases) {
        int32_t code = 99;
        lrx::cAggregate* aggregate = lrx::cAggregate::Create(ProducerFile(c.variant).c_str(), global, &code);
        EXPECT_EQ(code, c.code) << c.variant;
        if (aggregate) {
            EXPECT_EQ(aggregate->TlType(), c.type) << c.variant;
        }
    }
}

// The rows show the order of the steps. Minimum and maximum are first put in order, then held
// within 1 to 32: 10 and 4 become 4 and 10, 40 and 50 become 32 and 32. Stride is held within 5 to
// 32 and timeout within 10 to 200, so a timeout of 0 becomes 10. Text that is not a plain unsigned
// number counts as absent: "7x" gives the default stride 5, not 7, and "-1" the default timeout
// 150, not the lower bound 10.
TEST(SchedulerSettings, ConfiguredValuesAreHeldInRange)
{
    llk::cAutoreleasePool pool;
    lrx::test::TempDir dir;
    const struct
    {
        const char* scheduler;
        uint32_t min, max, stride, timeout;
    } cases[] = {
        {"", 1, 6, 5, 150},
        {"<Concurrency><Min>10</Min><Max>4</Max></Concurrency>", 4, 10, 5, 150},
        {"<Concurrency><Max>100</Max></Concurrency>", 1, 32, 5, 150},
        {"<Concurrency><Min>40</Min><Max>50</Max></Concurrency>", 32, 32, 5, 150},
        {"<Concurrency><Min>0</Min><Max>0</Max></Concurrency>", 1, 1, 5, 150},
        {"<Stride>1</Stride><Timeout>0</Timeout>", 1, 6, 5, 10},
        {"<Stride>50</Stride><Timeout>1000</Timeout>", 1, 6, 32, 200},
        {"<Stride>7x</Stride><Timeout>-1</Timeout>", 1, 6, 5, 150},
    };
    for (const auto& c : cases) {
        // Each row overwrites the same file, so it has to be written before the bundle is read
        // from it.
        lrx::test::WriteText(dir / "c.xml", std::string("<Settings><Scheduler>") + c.scheduler + "</Scheduler></Settings>");
        llk::cXMLBundle* bundle = llk::cXMLBundle::NewFromPath((dir / "c.xml").c_str(), nullptr);
        ASSERT_NE(bundle, nullptr);
        const llk::tSchedulerSettings s = lrx::SchedulerSettingsFrom(bundle);
        EXPECT_EQ(s.minimum, c.min) << c.scheduler;
        EXPECT_EQ(s.maximum, c.max) << c.scheduler;
        EXPECT_EQ(s.stride, c.stride) << c.scheduler;
        EXPECT_EQ(s.timeout, c.timeout) << c.scheduler;
        // No row configures a priority, and it comes out as 4 whatever else is set.
        EXPECT_EQ(s.priority, 4u);
    }
}

TEST_F(WithContext, HelperSchedulerFromConfigurationAndThroughTheSupervisor)
{
    ASSERT_NO_FATAL_FAILURE(
        Make("<Settings><Scheduler><Concurrency><Min>10</Min><Max>4</Max></Concurrency><Timeout>30</Timeout>"
             "</Scheduler></Settings>"));
    lrx::cAggregate* aggregate = lrx::cAggregate::Create(ProducerFile("TestProducerU3V").c_str(), global);
    ASSERT_NE(aggregate, nullptr);
    llk::tSchedulerSettings s;
    aggregate->Helper()->Scheduler()->GetSettings(&s);
    // The configured 10 and 4 arrive swapped, so the helper applies the same ordering as
    // SchedulerSettingsFrom.
    EXPECT_EQ(s.minimum, 4u);
    EXPECT_EQ(s.maximum, 10u);
    EXPECT_EQ(s.timeout, 30u);

    // Built on the same global as the aggregate above, so the configuration is within its reach
    // and the default values below are a choice.
    lrx::cAggregate* supervisor = lrx::cAggregate::CreateWithoutProducer(global);
    ASSERT_NE(supervisor, nullptr);
    EXPECT_EQ(supervisor->TlType(), 0u);
    supervisor->Helper()->Scheduler()->GetSettings(&s);
    EXPECT_EQ(s.minimum, 1u) << "the supervisor ignores the configuration";
    EXPECT_EQ(s.maximum, 6u);

    // Written through the supervisor: ordered and capped too; the idle timeout goes back to 150.
    aggregate->Helper()->SetSchedulerConcurrency(100, 40, 7);
    aggregate->Helper()->Scheduler()->GetSettings(&s);
    // 100 and 40 are ordered to 40 and 100, and both are then capped at 32.
    EXPECT_EQ(s.minimum, 32u);
    EXPECT_EQ(s.maximum, 32u);
    EXPECT_EQ(s.stride, 7u);
    EXPECT_EQ(s.timeout, 150u);
    aggregate->Helper()->SetSchedulerConcurrency(0, 3, 5);
    llk::tSchedulerSettings c;
    aggregate->Helper()->GetSchedulerConcurrency(&c);
    // A minimum of 0 is raised to 1, as it is when read from the configuration.
    EXPECT_EQ(c.minimum, 1u);
    EXPECT_EQ(c.maximum, 3u);
}

// Accepts every activity and does nothing with it, so the codes in the tests come from the
// helper's own bookkeeping.
class tIdleActor : public llk::pActiveObject
{
public:
    uint32_t OnActivity(const llk::tActivity*, llk::pObject*) override { return 0; }
};

// The calls build on one another and cannot be reordered. An actor the helper does not know gives
// 5, a second registration of the same actor or timer key gives 17, and 0 means done.
TEST_F(WithContext, HelperTimersAndActors)
{
    ASSERT_NO_FATAL_FAILURE(Make("<Settings/>"));
    lrx::cAggregate* supervisor = lrx::cAggregate::CreateWithoutProducer(global);
    ASSERT_NE(supervisor, nullptr);
    lrx::cHelper* helper = supervisor->Helper();
    tIdleActor* actor = llk::tFactory::Make<tIdleActor>();
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(helper->CancelTimer(actor, 1), 4u) << "no ticker before the first timer";
    EXPECT_EQ(helper->RemoveActor(actor), 5u);
    EXPECT_EQ(helper->ScheduleActor(actor, 0), 0u);
    EXPECT_EQ(helper->ScheduleActor(actor, 0), 17u);
    // The two posts differ only in the flag: with true the request is refused with 8, with false
    // it is accepted.
    EXPECT_EQ(helper->PostRequest(actor, 1, true, 0), 8u);
    EXPECT_EQ(helper->PostRequest(actor, 1, false, 0), 0u);
    EXPECT_EQ(helper->StartTimer(actor, lrx::kDeviceListPollingKey, 0, 1000, true), 0u);
    EXPECT_EQ(helper->StartTimer(actor, lrx::kDeviceListPollingKey, 0, 1000, true), 17u);
    // A supervisor has no producer, and its helper refuses events with 4 both when adding and when
    // removing.
    EXPECT_EQ(helper->AddEvent(actor, 6, nullptr), 4u);
    EXPECT_EQ(helper->RemoveEvent(actor, nullptr), 4u);
    EXPECT_EQ(helper->RemoveActor(actor), 0u);
    // Removal puts the actor back to unknown, with the same code 5 as before it was scheduled.
    EXPECT_EQ(helper->PostRequest(actor, 1, false, 0), 5u);
    EXPECT_TRUE(lrx::IsFeaturePollingKey(0xF000000000000001ull));
    EXPECT_FALSE(lrx::IsFeaturePollingKey(lrx::kInterfaceListPollingKey));
}

TEST_F(WithContext, AggregateHostsActorsOnItsHelper)
{
    ASSERT_NO_FATAL_FAILURE(Make("<Settings/>"));
    lrx::cAggregate* aggregate = lrx::cAggregate::Create(ProducerFile("TestProducerU3V").c_str(), global);
    ASSERT_NE(aggregate, nullptr);
    // Called through the interface that actors see, so that the aggregate's forwarding to its
    // helper is what is tested.
    lrx::pActorHost* host = aggregate;
    EXPECT_NE(host->EventFunctions().getDataInfo, nullptr);
    EXPECT_NE(host->EventFunctions().getData, nullptr);
    tIdleActor* actor = llk::tFactory::Make<tIdleActor>();
    ASSERT_NE(actor, nullptr);
    ASSERT_EQ(aggregate->Helper()->ScheduleActor(actor, 0), 0u);
    EXPECT_EQ(host->CancelTimer(actor, 5), 4u) << "no ticker before the first timer";
    EXPECT_EQ(host->StartTimer(actor, 5, 0, 1000, true), 0u);
    EXPECT_EQ(host->StartTimer(actor, 5, 0, 1000, true), 17u) << "reached the helper's ticker";
    // The same call gave 4 before the first timer; now the ticker exists and knows the key.
    EXPECT_EQ(host->CancelTimer(actor, 5), 0u);
    // The producer's helper has a listener: an unknown actor's events are unknown, not refused.
    EXPECT_EQ(host->RemoveEvent(actor, 5), 17u);
    llk::cFunction* job = llk::cFunction::NewEmpty(false);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(host->Offload(actor, job, 0), 0u);
    host->RunOnOffloader(actor, nullptr, nullptr);
    EXPECT_EQ(aggregate->Helper()->RemoveActor(actor), 0u);
}

} // namespace
