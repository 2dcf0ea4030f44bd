// Event queues, event records and the generic event, alone and through the
// GenTL event operations.
#include "TestLayer.h"

#include "KPX/Tools/Logger.h"
#include "KPX/TransportLayer/Base/BasicEventQueue.h"
#include "KPX/TransportLayer/Base/BasicModule.h"
#include "KPX/TransportLayer/Base/BasicTransportLayer.h"
#include "KPX/TransportLayer/Base/BufferInfo.h"
#include "KPX/TransportLayer/Base/DeviceEventData.h"
#include "KPX/TransportLayer/Base/DroppedRecordLog.h"
#include "KPX/TransportLayer/Base/EventData.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/InterfaceChangeEventData.h"
#include "KPX/TransportLayer/Base/StringInfo.h"

#include "CodeOf.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KPX::TransportLayer::Base;
using KpxTest::HandleOf;
using KpxTest::LastError;
using KpxTest::TestLayer;
using KpxTest::CodeOf;

// A module that offers the event types it is given.
struct EventModule : BasicModule<KPX::Tools::BasicLockable<Module>>
{
    // The name ends up in the queue's log lines, where the burst test expects the prefix "Event
    // queue of TLSystem, EVENT_ERROR full: ".
    std::string GetModuleName() const override { return "TLSystem"; }
    std::int32_t GetModuleType() const override { return 1; }
    std::uint8_t GetHandleType() const override { return 1; }
    // The tests offer a slot before they call Open. The source is shared, so a test can keep its
    // own pointer and push into the queue behind the module's back. The mode decides what happens
    // to records that arrive while nobody is registered.
    void Offer(EVENT_TYPE type, const boost::shared_ptr<EventSource>& source,
               GenericEventSlot::WhileUnregistered mode = GenericEventSlot::WhileUnregistered::Keep)
    {
        AddEventSlot(type, GenericEventSlot::Create(type, source, mode));
    }
    // Until this has run, RegisterEvent answers GC_ERR_INVALID_HANDLE.
    void Open() { MarkModuleInitialized(); }
};

// Keeps the lines logged while it is installed.
class LineLogger : public KPX::Tools::Logger
{
public:
    LineLogger() = default;
    LineLogger(const LineLogger&) = delete;
    LineLogger& operator=(const LineLogger&) = delete;

    void Write(const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(message);
    }
    // Returns a copy taken under the lock, so the caller can walk through the lines while others
    // are still being written.
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }

private:
    // Mutable because the const method Lines has to lock it too.
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Installs a LineLogger for its life.
struct LoggedLines
{
    // The logger member is declared further down but is already built here, since members are
    // initialized before the constructor body runs.
    LoggedLines() { KPX::Tools::Logger::SetLogger(logger); }
    // The reset comes before the logger member is released. A LoggedLines made inside a loop
    // therefore gives each case an empty list.
    ~LoggedLines() { KPX::Tools::Logger::ResetLogger(); }
    const boost::shared_ptr<LineLogger> logger = boost::make_shared<LineLogger>();
};

// Gives a test an initialized layer and an open module whose EVENT_ERROR event is already
// registered. Tests push into `errors` directly and read through the layer with the handle in
// `event`, so both ends of the path are under their control.
class EventCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: the slot must be offered and the module opened before the
        // registration can find it. A failed ASSERT in SetUp keeps the test body from running with
        // a null event handle.
        ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
        module->Offer(EVENT_ERROR, errors);
        module->Open();
        ASSERT_EQ(layer.GCRegisterEvent(HandleOf(module), EVENT_ERROR, &event), GC_ERR_SUCCESS);
    }

    // Records are pushed with the queue's mutex held. Taking it here for just one push lets
    // another thread call this while a waiter sits in EventGetData.
    void Push(const ErrorData& record)
    {
        KPX::System::SharedMutexGuard guard(errors->GetMutex());
        errors->Push(record);
    }

    // A waiter in EventGetData with the given time-out, ended by `end` from this
    // thread once it is most likely waiting (an ending that comes first holds
    // for it anyway): what `end` and the waiter answered, and how long after
    // the ending the waiter returned.
    struct Ended
    {
        GC_ERROR endCode;
        GC_ERROR result;
        // Counted from just before `end` is called, so the time `end` takes is included. A waiter
        // that came back before the ending gives a negative number, which passes an upper limit;
        // the result code therefore has to be checked as well.
        long ms;
    };
    Ended WaitEndedBy(std::uint64_t timeoutMs, const std::function<GC_ERROR()>& end)
    {
        Ended ended = {GC_ERR_SUCCESS, GC_ERR_SUCCESS, 0};
        std::chrono::steady_clock::time_point returned;
        std::thread waiter([&] {
            // Larger than the 516 bytes of an error record, so the buffer's size cannot be what
            // ends the call.
            char data[600];
            std::size_t size = sizeof data;
            ended.result = layer.EventGetData(event, data, &size, timeoutMs);
            returned = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto endedAt = std::chrono::steady_clock::now();
        ended.endCode = end();
        // The waiter writes `ended.result` and `returned`, so neither may be read before this
        // join.
        waiter.join();
        ended.ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(returned - endedAt).count());
        return ended;
    }

    TestLayer layer;
    const boost::shared_ptr<EventModule> module = boost::make_shared<EventModule>();
    const boost::shared_ptr<BasicEventQueue<ErrorData>> errors = boost::make_shared<BasicEventQueue<ErrorData>>();
    void* event = nullptr;
};

TEST_F(EventCalls, KillEndsALongWaitPromptly)
{
    // The wait would last 10 seconds by itself and then answer a timeout, so GC_ERR_ABORT can come
    // from the kill alone.
    const Ended ended = WaitEndedBy(10000, [&] { return layer.EventKill(event); });
    EXPECT_EQ(ended.endCode, GC_ERR_SUCCESS);
    EXPECT_EQ(ended.result, GC_ERR_ABORT);
    // Long before the wait's own end: the kill ended it (a loaded machine may be slow to run the waiter).
    EXPECT_LT(ended.ms, 5000);
}

// A kill timed from just before the waiter's call to deep inside its wait,
// a few microseconds apart from round to round, ends that very call: never
// lost on the waiter's way in, never left over for a later call.
TEST_F(EventCalls, AKillAsTheWaiterSetsOutEndsThatCall)
{
    // The delay is the round modulo 20, so 2000 rounds try each delay from 0 to 19 microseconds
    // 100 times.
    constexpr int kRounds = 2000;
    for (int round = 0; round < kRounds; ++round) {
        // A future can be waited on with a time limit, which a thread join cannot. That turns a
        // lost kill into a failed test instead of a hang.
        std::promise<GC_ERROR> answer;
        std::future<GC_ERROR> answered = answer.get_future();
        std::thread waiter([&] {
            char data[600];
            std::size_t size = sizeof data;
            // Without an end of its own, the wait cannot hide a lost kill behind a timeout.
            answer.set_value(layer.EventGetData(event, data, &size, GENTL_INFINITE));
        });
        const auto killAt = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 20);
        // Spins rather than sleeps, because a sleep is far too coarse to hit a delay of a few
        // microseconds.
        while (std::chrono::steady_clock::now() < killAt) {
        }
        ASSERT_EQ(layer.EventKill(event), GC_ERR_SUCCESS);
        // Thirty seconds leave a loaded machine ample time. A miss is first noted with EXPECT,
        // because leaving the test here would destroy a thread that has not been joined; the
        // ASSERT follows after the join.
        const bool ended = answered.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        EXPECT_TRUE(ended) << "round " << round << ": the kill was lost";
        // A waiter that missed its kill sleeps in its wait: kills end it.
        for (int i = 0; i < 3000 && answered.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready;
             ++i)
            layer.EventKill(event);
        // The loop above sends further kills for up to 3000 times 10 ms, about 30 seconds, so that
        // this join can return even after a lost kill.
        waiter.join();
        ASSERT_TRUE(ended);
        ASSERT_EQ(answered.get(), GC_ERR_ABORT) << "round " << round;
    }
    // A kill left over from the rounds would make this call answer GC_ERR_ABORT. The timeout shows
    // that each kill was used up by the call it was meant for.
    std::size_t size = 0;
    EXPECT_EQ(layer.EventGetData(event, nullptr, &size, 0), GC_ERR_TIMEOUT);
}

// Unregistering the event ends a wait on it at once rather than when the
// wait's time runs out.
TEST_F(EventCalls, UnregisterEndsALongWaitPromptly)
{
    // The waiter is told GC_ERR_INVALID_HANDLE, not GC_ERR_ABORT, so a consumer can tell that the
    // event is gone from a kill after which it may go on.
    const Ended ended =
        WaitEndedBy(30000, [&] { return layer.GCUnregisterEvent(HandleOf(module), EVENT_ERROR); });
    EXPECT_EQ(ended.endCode, GC_ERR_SUCCESS);
    EXPECT_EQ(ended.result, GC_ERR_INVALID_HANDLE);
    EXPECT_LT(ended.ms, 10000);
}

TEST_F(EventCalls, KillWithNobodyWaitingEndsTheNextGetData)
{
    // The kill is remembered: the next call answers at once although it was willing to wait 10
    // seconds. Unlike a timed wait that runs out, it also sets the last error.
    ASSERT_EQ(layer.EventKill(event), GC_ERR_SUCCESS);
    std::size_t size = 0;
    EXPECT_EQ(layer.EventGetData(event, nullptr, &size, 10000), GC_ERR_ABORT);
    EXPECT_EQ(LastError(layer), "-1012: Data retrieval has been killed. - Error: Abort (-1012)");
}

TEST_F(EventCalls, TimedWaitThatRunsOutReturnsTimeoutWithoutRecordingIt)
{
    // Provokes a known last error, so that the comparison after the timed wait can show it was
    // left alone.
    ASSERT_EQ(layer.TLOpen(nullptr), GC_ERR_INVALID_PARAMETER);
    const std::string before = LastError(layer);
    std::size_t size = 0;
    EXPECT_EQ(layer.EventGetData(event, nullptr, &size, 20), GC_ERR_TIMEOUT);
    EXPECT_EQ(LastError(layer), before);
    // A time-out of zero behaves differently from the 20 ms above: the same code is returned, but
    // this time it is recorded as the last error.
    EXPECT_EQ(layer.EventGetData(event, nullptr, &size, 0), GC_ERR_TIMEOUT);
    EXPECT_EQ(LastError(layer), "-1011: Timeout while getting data. - Error: Timeout (-1011)");
}

TEST_F(EventCalls, DataArrivingDuringAWaitIsDelivered)
{
    // The 20 ms delay makes it likely that the reader is already waiting when the record comes. If
    // the push comes first, the call finds the record queued and the outcome is the same.
    std::thread pusher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Push(ErrorData("late", GC_ERR_IO));
    });
    char data[600];
    std::size_t size = sizeof data;
    EXPECT_EQ(layer.EventGetData(event, data, &size, 10000), GC_ERR_SUCCESS);
    pusher.join();
    // 516 is 4 bytes of error code followed by a text field of 512. The full record is delivered
    // even for a short text such as "late".
    EXPECT_EQ(size, 516u);
    GC_ERROR code;
    // Copied rather than read through a cast, because a char array need not be aligned for
    // GC_ERROR.
    std::memcpy(&code, data, 4);
    EXPECT_EQ(code, GC_ERR_IO);
    EXPECT_STREQ(data + 4, "late");
}

TEST_F(EventCalls, FifteenByteBufferIsTooSmallAndTheRecordStays)
{
    // One push serves all three reads, so the last one succeeds only if both refusals left the
    // record in the queue.
    Push(ErrorData("first", GC_ERR_ERROR));
    char data[600];
    std::size_t size = 15;
    EXPECT_EQ(layer.EventGetData(event, data, &size, 0), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(LastError(layer), "-1016: Data size too small. - Error: Buffer too small (-1016)");
    // 15 fails the general minimum of 16 bytes. 100 passes that but is less than the 516 of this
    // record, so the second limit is tested separately.
    size = 100;
    EXPECT_EQ(layer.EventGetData(event, data, &size, 0), GC_ERR_BUFFER_TOO_SMALL);
    size = sizeof data;
    EXPECT_EQ(layer.EventGetData(event, data, &size, 0), GC_ERR_SUCCESS);
    EXPECT_STREQ(data + 4, "first");
}

TEST_F(EventCalls, RegistrationRulesOfTheModule)
{
    // The three refusals have separate codes: a type already registered is in use, a type without
    // a slot is not implemented, and a missing output pointer is an invalid parameter.
    void* second = nullptr;
    EXPECT_EQ(layer.GCRegisterEvent(HandleOf(module), EVENT_ERROR, &second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(layer.GCRegisterEvent(HandleOf(module), EVENT_NEW_BUFFER, &second), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(layer.GCRegisterEvent(HandleOf(module), EVENT_ERROR, nullptr), GC_ERR_INVALID_PARAMETER);
    // Unregistering works once; the repeat is refused and named in the last error. The old handle
    // is tried before the type is registered again, while no newer event exists that could be
    // mistaken for it.
    ASSERT_EQ(layer.GCUnregisterEvent(HandleOf(module), EVENT_ERROR), GC_ERR_SUCCESS);
    EXPECT_EQ(layer.GCUnregisterEvent(HandleOf(module), EVENT_ERROR), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(LastError(layer), "-1002: Event is not registered. - Error: Not Initialized (-1002)");
    // The old event object refuses work once unregistered.
    EXPECT_EQ(layer.EventKill(event), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(layer.GCRegisterEvent(HandleOf(module), EVENT_ERROR, &second), GC_ERR_SUCCESS);
    EXPECT_EQ(layer.EventKill(second), GC_ERR_SUCCESS);
}

// The pointer checks come before the handle lookup; an event source must be a
// module.
TEST_F(EventCalls, RefusedRegistrationsAndInfoCalls)
{
    // A handle that is valid but belongs to something other than a module, which must be refused
    // differently from an invalid handle.
    const boost::shared_ptr<Handleable> remote = boost::make_shared<KpxFakes::FakeRemoteDevice>();
    void* const remoteHandle = HandleOf(remote);
    // Made after the remote device's, so that no live object takes its slot.
    void* const invalid = HandleOf(boost::make_shared<KpxFakes::FakeRemoteDevice>());
    // Stays null through all the rows, which shows that a refused registration does not write to
    // its output pointer.
    void* second = nullptr;
    INFO_DATATYPE type;
    std::size_t value = 0;
    const struct
    {
        const char* what;
        std::function<GC_ERROR()> call;
        std::string lastError;
    } rows[] = {
        {"null event pointer, invalid source", [&] { return layer.GCRegisterEvent(invalid, EVENT_ERROR, nullptr); },
         "-1009: No event handle passed. - Error: Invalid Parameter (-1009)"},
        {"null event pointer, null source", [&] { return layer.GCRegisterEvent(nullptr, EVENT_ERROR, nullptr); },
         "-1009: No event handle passed. - Error: Invalid Parameter (-1009)"},
        {"remote device as source", [&] { return layer.GCRegisterEvent(remoteHandle, EVENT_ERROR, &second); },
         "-1003: The module referenced by the given handle does not implement a port. - Error: Not Implemented "
         "(-1003)"},
        {"event as source", [&] { return layer.GCRegisterEvent(event, EVENT_ERROR, &second); },
         "-1003: The module referenced by the given handle does not implement a port. - Error: Not Implemented "
         "(-1003)"},
        {"info without size, invalid event",
         [&] { return layer.EventGetInfo(invalid, EVENT_EVENT_TYPE, &type, &value, nullptr); },
         "-1009: No size passed. - Error: Invalid Parameter (-1009)"},
    };
    for (const auto& row : rows) {
        const GC_ERROR code = row.call();
        // The last error starts with the code in decimal, so the part before the first colon, such
        // as "-1009", doubles as the expected return value and the rows need no separate field for
        // it.
        EXPECT_EQ(std::to_string(code), row.lastError.substr(0, row.lastError.find(':'))) << row.what;
        EXPECT_EQ(LastError(layer), row.lastError) << row.what;
    }
    EXPECT_EQ(second, nullptr);
}

// Without a buffer EventGetInfo answers the size, and the type when asked.
TEST_F(EventCalls, EventInfoWithoutABufferAnswersTheSizeAndType)
{
    const struct
    {
        EVENT_INFO_CMD command;
        std::size_t size;
        INFO_DATATYPE type;
    } rows[] = {
        {EVENT_EVENT_TYPE, sizeof(std::int32_t), INFO_DATATYPE_INT32},
        {EVENT_NUM_IN_QUEUE, sizeof(std::size_t), INFO_DATATYPE_SIZET},
        {EVENT_SIZE_MAX, sizeof(std::size_t), INFO_DATATYPE_SIZET},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        // Starts at 1, less than any of the answers, so a passing check means the call wrote the
        // size and did not refuse it as too small.
        std::size_t size = 1;
        ASSERT_EQ(layer.EventGetInfo(event, row.command, &type, nullptr, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(size, row.size);
        EXPECT_EQ(type, row.type);
        // Reset so that the second call, made without a type pointer, has to write the size again.
        size = 1;
        ASSERT_EQ(layer.EventGetInfo(event, row.command, nullptr, nullptr, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(size, row.size);
    }
    std::size_t size = 0;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // An unsupported command leaves the type as it was, so a caller must not rely on it after a
    // failure.
    EXPECT_EQ(layer.EventGetInfo(event, EVENT_NUM_FIRED, &type, nullptr, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(type, INFO_DATATYPE_UNKNOWN);
}

TEST_F(EventCalls, EventInfoAnswers)
{
    INFO_DATATYPE type;
    std::size_t value = 0, size = sizeof value;
    // Two separate maxima: 513 here, and below 516, which is the size of the whole record a
    // consumer must make room for.
    ASSERT_EQ(layer.EventGetInfo(event, EVENT_INFO_DATA_SIZE_MAX, &type, &value, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(value, 513u);
    EXPECT_EQ(type, INFO_DATATYPE_SIZET);
    ASSERT_EQ(layer.EventGetInfo(event, EVENT_SIZE_MAX, &type, &value, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(value, 516u);
    EXPECT_EQ(layer.EventGetInfo(event, 2, &type, &value, &size), GC_ERR_NOT_IMPLEMENTED);

    // The record is built by the test and was never in the queue: EventGetDataInfo works on the
    // bytes it is handed, and the event supplies the knowledge of their layout.
    ErrorData record("x", GC_ERR_TIMEOUT);
    std::uint64_t numid = 0;
    size = sizeof numid;
    ASSERT_EQ(layer.EventGetDataInfo(event, &record, sizeof record, EVENT_DATA_NUMID, &type, &numid, &size),
              GC_ERR_SUCCESS);
    // The code -1011 is widened with its sign into 64 unsigned bits, which gives 2^64 - 1011, or
    // 18446744073709550605.
    EXPECT_EQ(numid, std::uint64_t(0) - 1011);
    // 17 bytes exceed the 16-byte minimum but do not match the record's 516, so the size is
    // checked against the record type. A null record with the right size gets another code.
    EXPECT_EQ(layer.EventGetDataInfo(event, &record, 17, EVENT_DATA_NUMID, &type, &numid, &size),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(layer.EventGetDataInfo(event, nullptr, 516, EVENT_DATA_NUMID, &type, &numid, &size),
              GC_ERR_INVALID_HANDLE);
}

// The 16-byte floor and the record size hold for every record type.
template <class T>
void ExpectFifteenBytesRefused(const T& record)
{
    BasicEventQueue<T> queue;
    // Held to the end of the function, covering the push, the reads and the count alike.
    KPX::System::SharedMutexGuard guard(queue.GetMutex());
    queue.Push(record);
    char data[600];
    std::size_t size = 15;
    EXPECT_EQ(CodeOf([&] { queue.GetData(data, &size); }), GC_ERR_BUFFER_TOO_SMALL);
    // A refusal leaves the caller's size alone. On success further down it becomes the record's
    // own size, which may be less than the buffer's.
    EXPECT_EQ(size, 15u);
    EXPECT_EQ(queue.GetNumInQueue(), 1u);
    size = sizeof data;
    queue.GetData(data, &size);
    EXPECT_EQ(size, sizeof(T));
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(EventQueue, FifteenByteBufferIsRefusedForEveryRecord)
{
    // Supplies an address that is not null, because BufferData refuses null pointers.
    int user = 0;
    ExpectFifteenBytesRefused(BufferData(&user, &user));
    ExpectFifteenBytesRefused(ErrorData("e", GC_ERR_ERROR));
    ExpectFifteenBytesRefused(FeatureInvalidateData("Width"));
    ExpectFifteenBytesRefused(FeatureChangeData("Width", "640"));
    ExpectFifteenBytesRefused(SystemChangeEventData(7));
}

TEST(EventQueue, FullQueueDropsTheOldestAndCountsIt)
{
    const LoggedLines log;
    // With room for 3, pushing 4 drops record 1 and pushing 5 drops record 2, so the oldest one
    // left is 3. Filling the queue exactly to its capacity drops nothing and logs nothing.
    BasicEventQueue<SystemChangeEventData> queue(3);
    KPX::System::SharedMutexGuard guard(queue.GetMutex());
    for (std::uint32_t i = 1; i <= 3; ++i)
        queue.Push(SystemChangeEventData(i));
    EXPECT_TRUE(log.logger->Lines().empty());
    for (std::uint32_t i = 4; i <= 5; ++i)
        queue.Push(SystemChangeEventData(i));
    EXPECT_EQ(queue.GetNumInQueue(), 3u);
    EXPECT_EQ(queue.GetNumDropped(), 2u);
    // The first drop is logged at once.
    ASSERT_FALSE(log.logger->Lines().empty());
    // Just the first line is compared, because whether the second drop gets its own line depends
    // on the time passed.
    EXPECT_EQ(log.logger->Lines().front(),
              "Event queue full: 1 oldest record(s) dropped since the last report, 1 in all.");
    SystemChangeEventData first;
    // 16 bytes is the least a queue accepts, though the record copied out below is shorter.
    std::size_t size = 16;
    char data[16];
    queue.GetData(data, &size);
    std::memcpy(&first, data, sizeof first);
    EXPECT_EQ(first.value, 3u);
}

// The first drop is logged at once, later ones once an interval has passed
// since the last line, with what was dropped in between.
TEST(EventQueue, DropLogIsRateLimited)
{
    // With an interval of zero the count since the last report starts again after each line while
    // the total goes on: 1 and 1, 1 and 2, 1 and 3. With an hour between lines, the second and
    // third drops are counted but not logged.
    const struct
    {
        const char* what;
        DroppedRecordLog::Clock::duration interval;
        std::vector<std::string> lines;
    } kCases[] = {
        {"every drop",
         DroppedRecordLog::Clock::duration::zero(),
         {"Q full: 1 oldest record(s) dropped since the last report, 1 in all.",
          "Q full: 1 oldest record(s) dropped since the last report, 2 in all.",
          "Q full: 1 oldest record(s) dropped since the last report, 3 in all."}},
        {"an hour apart",
         std::chrono::hours(1),
         {"Q full: 1 oldest record(s) dropped since the last report, 1 in all."}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const LoggedLines log;
        DroppedRecordLog dropped("Q", c.interval);
        for (int i = 0; i < 3; ++i)
            dropped.Dropped();
        // The counter includes drops that were not logged.
        EXPECT_EQ(dropped.GetNumDropped(), 3u);
        EXPECT_EQ(log.logger->Lines(), c.lines);
    }
    // A drop after the interval is logged, and the lines together account
    // for every drop, however the ones before fell.
    const LoggedLines log;
    DroppedRecordLog dropped("Q", std::chrono::milliseconds(30));
    // Usually the first of these is logged and two are held back, but a slow machine may log more.
    // The lines are therefore parsed and added up instead of being compared as fixed text.
    for (int i = 0; i < 3; ++i)
        dropped.Dropped();
    // Taken after the third drop, so 40 ms from here exceeds the 30 ms interval no matter which
    // drop was logged last.
    const auto start = DroppedRecordLog::Clock::now();
    while (DroppedRecordLog::Clock::now() - start < std::chrono::milliseconds(40))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // This drop has to produce a line. In the usual run it says 3 since the last report and 4 in
    // all.
    dropped.Dropped();
    const std::vector<std::string> lines = log.logger->Lines();
    ASSERT_GE(lines.size(), 2u);
    unsigned accounted = 0;
    for (const std::string& line : lines) {
        unsigned since = 0;
        unsigned total = 0;
        ASSERT_EQ(std::sscanf(line.c_str(),
                              "Q full: %u oldest record(s) dropped since the last report, %u in all.", &since,
                              &total),
                  2)
            << line;
        // The total in a line must equal the sum of the partial counts so far, as in 1, then 1 + 3
        // = 4. A drop left out or reported twice breaks this.
        accounted += since;
        EXPECT_EQ(total, accounted) << line;
    }
    EXPECT_EQ(accounted, 4u);
}

// The drops of a burst that ends within the interval are reported once the
// consumer is back (it empties the queue, or unregisters and the slot
// discards what is left), in lines that name the module and the event.
TEST(EventQueue, ABurstOfDropsIsReportedWhenTheConsumerIsBack)
{
    // The first 4 pushes fill the queue and each of the next 1000 pushes out one record, so 1004
    // pushes make exactly 1000 drops.
    constexpr std::size_t kCapacity = 4;
    constexpr unsigned kBurst = 1000;
    const struct
    {
        const char* what;
        bool unregister;
    } kCases[] = {{"queue emptied", false}, {"event unregistered", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const LoggedLines log;
        const auto queue = boost::make_shared<BasicEventQueue<ErrorData>>(kCapacity);
        EventModule module;
        module.Offer(EVENT_ERROR, queue, GenericEventSlot::WhileUnregistered::Discard);
        module.Open();
        // Registered before the burst, because a slot in Discard mode does not keep what arrives
        // while nobody is registered.
        const boost::shared_ptr<Event> event = module.RegisterEvent(EVENT_ERROR);
        {
            // The inner scope releases the queue's mutex before the consumer's side begins.
            KPX::System::SharedMutexGuard guard(queue->GetMutex());
            for (unsigned i = 0; i < kCapacity + kBurst; ++i)
                queue->Push(ErrorData("e", GC_ERR_ERROR));
        }
        if (c.unregister) {
            module.UnregisterEvent(EVENT_ERROR);
        } else {
            KPX::System::SharedMutexGuard guard(event->GetMutex());
            // Exactly kCapacity reads empty the queue, and that is what brings out the report of
            // the drops still held back.
            for (std::size_t i = 0; i < kCapacity; ++i) {
                ErrorData record;
                std::size_t size = sizeof record;
                ASSERT_EQ(event->GetData(&record, &size, 0), GC_ERR_SUCCESS);
            }
        }
        const std::vector<std::string> lines = log.logger->Lines();
        ASSERT_FALSE(lines.empty());
        const std::string prefix = "Event queue of TLSystem, EVENT_ERROR full: ";
        unsigned accounted = 0;
        unsigned total = 0;
        for (const std::string& line : lines) {
            ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
            unsigned since = 0;
            ASSERT_EQ(std::sscanf(line.c_str() + prefix.size(),
                                  "%u oldest record(s) dropped since the last report, %u in all.", &since, &total),
                      2)
                << line;
            // `since` is summed over the lines while `total` keeps the value of the last one. Both
            // must reach 1000, for example with a first line of 1 and a second of 999 that says
            // 1000 in all.
            accounted += since;
        }
        EXPECT_EQ(accounted, kBurst);
        EXPECT_EQ(total, kBurst);
    }
}

// Asking the queue for a size this way costs the record. The 320 bytes are a name field of 64 and
// a value field of 256.
TEST(EventQueue, GetDataWithoutBufferReportsTheSizeAndDiscardsTheRecord)
{
    BasicEventQueue<FeatureChangeData> queue;
    KPX::System::SharedMutexGuard guard(queue.GetMutex());
    queue.Push(FeatureChangeData("Gain", "2"));
    std::size_t size = 0;
    queue.GetData(nullptr, &size);
    EXPECT_EQ(size, 320u);
    EXPECT_TRUE(queue.IsEmpty());
    // The queue itself does not wait: reading from it while it is empty is an error.
    EXPECT_EQ(CodeOf([&] { queue.GetData(nullptr, &size); }), GC_ERR_ERROR);
}

TEST(EventRecords, TextLimitsAndAnswers)
{
    // The limits leave room for a terminating zero: 63 characters in a field of 64, and 255 in a
    // field of 256. One character more is refused, not cut.
    EXPECT_EQ(CodeOf([] { FeatureInvalidateData(std::string(63, 'a')); }), GC_ERR_SUCCESS);
    EXPECT_EQ(CodeOf([] { FeatureInvalidateData(std::string(64, 'a')); }), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(CodeOf([] { FeatureChangeData(std::string(63, 'a'), std::string(255, 'v')); }), GC_ERR_SUCCESS);
    EXPECT_EQ(CodeOf([] { FeatureChangeData(std::string(64, 'a'), "1"); }), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(CodeOf([] { FeatureChangeData("a", std::string(256, 'v')); }), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(CodeOf([] { BufferData(nullptr, nullptr); }), GC_ERR_INVALID_PARAMETER);
    // Error texts are treated more gently than feature names: 600 characters are cut to 511 plus
    // the zero, so a long message still gets through.
    const ErrorData longText(std::string(600, 'm'), GC_ERR_ERROR);
    EXPECT_EQ(std::strlen(longText.message), 511u);
    EXPECT_EQ(CodeOf([] { SystemChangeEventData(1).GetInfo(EVENT_DATA_ID); }), GC_ERR_NOT_IMPLEMENTED);
    const auto custom = boost::dynamic_pointer_cast<const UInt32Info>(
        SystemChangeEventData(9).GetInfo(EVENT_DATA_CUSTOM_ID));
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->GetValue(), 9u);
    // A feature record knows the question but has no numeric id to give, hence NOT_AVAILABLE where
    // the system record above answers NOT_IMPLEMENTED.
    EXPECT_EQ(CodeOf([] { FeatureInvalidateData("x").GetInfo(EVENT_DATA_NUMID); }), GC_ERR_NOT_AVAILABLE);
}

// Device IDs of every length up to and past the field: the record always
// keeps a terminating zero, and the parser answers what the field holds.
TEST(EventRecords, DeviceChangeRecordCutsLongIDsAndParsesItsFields)
{
    typedef InterfaceChangeEventData<256> Record;
    const BasicEventDataParser<Record> parser;
    // 264 is the 256-byte ID field plus two 32-bit numbers.
    EXPECT_EQ(parser.GetMaxSize(), 264u);
    const struct
    {
        // An ID of 255 characters fits whole with its zero. One of 256 would fill the field
        // completely and loses its last character; 300 is cut to the same 255.
        std::size_t length;
        std::size_t kept;
    } kCases[] = {{0, 0}, {1, 1}, {255, 255}, {256, 255}, {300, 255}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.length);
        const std::string id(c.length, 'D');
        const Record record(id, 3, 1);
        EXPECT_EQ(record.deviceID[255], '\0');
        const auto text = boost::dynamic_pointer_cast<const StringInfo>(
            parser.GetDataInfo(&record, sizeof record, EVENT_DATA_INFO_CMD(1001)));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->GetValue(), id.substr(0, c.kept));
    }
    // The two numbers differ, so answering one command with the other's field would show.
    const Record record("DEV_1", 3, 0);
    const auto change = boost::dynamic_pointer_cast<const UInt32Info>(
        parser.GetDataInfo(&record, sizeof record, EVENT_DATA_INFO_CMD(1002)));
    const auto state = boost::dynamic_pointer_cast<const UInt32Info>(
        parser.GetDataInfo(&record, sizeof record, EVENT_DATA_INFO_CMD(1003)));
    ASSERT_TRUE(change && state);
    EXPECT_EQ(change->GetValue(), 3u);
    EXPECT_EQ(state->GetValue(), 0u);
    EXPECT_EQ(CodeOf([&] { parser.GetDataInfo(&record, sizeof record, EVENT_DATA_ID); }), GC_ERR_NOT_IMPLEMENTED);
    // 263 is one byte short of the record, and a partial record is refused even though the ID
    // asked for lies within it.
    EXPECT_EQ(CodeOf([&] { parser.GetDataInfo(&record, 263, EVENT_DATA_INFO_CMD(1001)); }), GC_ERR_INVALID_PARAMETER);

    // A record whose field a consumer filled without a zero is read inside it.
    Record full;
    std::memset(full.deviceID, 'X', sizeof full.deviceID);
    const auto text = boost::dynamic_pointer_cast<const StringInfo>(
        parser.GetDataInfo(&full, sizeof full, EVENT_DATA_INFO_CMD(1001)));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetValue(), std::string(256, 'X'));
}

TEST(EventRecords, DeviceEventRecordAnswersWithinItsDataField)
{
    typedef DeviceEventData<256> Record;
    const BasicEventDataParser<Record> parser;
    // 272 is the 256 data bytes plus a 16-byte header.
    EXPECT_EQ(parser.GetMaxSize(), 272u);
    Record record;
    record.eventID = 0x1A2;
    record.dataLength = 3;
    record.data[0] = 7;
    record.data[1] = 8;
    record.data[2] = 9;
    const auto id = boost::dynamic_pointer_cast<const StringInfo>(parser.GetDataInfo(&record, 272, EVENT_DATA_ID));
    const auto numeric =
        boost::dynamic_pointer_cast<const UInt64Info>(parser.GetDataInfo(&record, 272, EVENT_DATA_NUMID));
    ASSERT_TRUE(id && numeric);
    // The text form has four upper-case hex digits, so 0x1A2 gains a leading zero, while the
    // numeric form is the plain value.
    EXPECT_EQ(id->GetValue(), "01A2");
    EXPECT_EQ(numeric->GetValue(), 0x1A2u);
    // Asks for the size of the value alone, which follows dataLength up to the limit of the field.
    const auto sizeOf = [&](const Record& r) { return parser.GetDataInfo(&r, 272, EVENT_DATA_VALUE)->GetSize(); };
    EXPECT_EQ(sizeOf(record), 3u);
    // A length beyond the field, as a consumer may hand back, is cut to it.
    record.dataLength = 300;
    EXPECT_EQ(sizeOf(record), 256u);
    EXPECT_EQ(CodeOf([&] { parser.GetDataInfo(&record, 271, EVENT_DATA_ID); }), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(CodeOf([&] { parser.GetDataInfo(&record, 272, EVENT_DATA_INFO_CMD(3)); }), GC_ERR_NOT_IMPLEMENTED);
}

// A consumer sizes its buffer by EVENT_SIZE_MAX: a buffer of that size takes
// a record whole, one byte less is refused and the record stays.
template <class T>
void ExpectSizeMaxTakesTheRecord(const T& record, std::size_t expected)
{
    const auto queue = boost::make_shared<BasicEventQueue<T>>();
    EventModule module;
    module.Offer(EVENT_ERROR, queue);
    module.Open();
    const boost::shared_ptr<Event> event = module.RegisterEvent(EVENT_ERROR);
    // Guards the event's calls for the rest of the function. The push below takes the queue's own
    // mutex in addition.
    KPX::System::SharedMutexGuard guard(event->GetMutex());
    const auto answer = boost::dynamic_pointer_cast<const SizeTInfo>(event->GetInfo(EVENT_SIZE_MAX));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->GetValue(), expected);
    {
        KPX::System::SharedMutexGuard queueGuard(queue->GetMutex());
        queue->Push(record);
    }
    std::vector<unsigned char> buffer(answer->GetValue());
    // For a 272-byte record this is 271. For the 4-byte system record it is 15, where the general
    // minimum is what refuses it.
    std::size_t size = buffer.size() - 1;
    EXPECT_EQ(CodeOf([&] { event->GetData(buffer.data(), &size, 0); }), GC_ERR_BUFFER_TOO_SMALL);
    size = buffer.size();
    // Reads the record that was pushed before the refusal; nothing is pushed again.
    ASSERT_EQ(event->GetData(buffer.data(), &size, 0), GC_ERR_SUCCESS);
    // The size reported is the record's, not the buffer's: 4 for the system record although 16
    // bytes were offered.
    EXPECT_EQ(size, sizeof record);
    EXPECT_EQ(std::memcmp(buffer.data(), &record, sizeof record), 0);
}

TEST(EventRecords, ABufferOfTheAdvertisedSizeTakesEveryRecord)
{
    DeviceEventData<256> device;
    device.eventID = 0x9006;
    device.dataLength = 256;
    std::memset(device.data, 0x5A, sizeof device.data);
    // The whole record with its header, not only its 256 data bytes.
    ASSERT_NO_FATAL_FAILURE(ExpectSizeMaxTakesTheRecord(device, 272));
    // An ASSERT inside the helper leaves just the helper, so this macro is needed to stop the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(ExpectSizeMaxTakesTheRecord(ErrorData("e", GC_ERR_TIMEOUT), sizeof(ErrorData)));
    ASSERT_NO_FATAL_FAILURE(
        ExpectSizeMaxTakesTheRecord(FeatureInvalidateData("Width"), sizeof(FeatureInvalidateData)));
    ASSERT_NO_FATAL_FAILURE(ExpectSizeMaxTakesTheRecord(FeatureChangeData("Width", "640"), 320));
    // A 4-byte record still needs the 16 bytes every queue asks for.
    ASSERT_NO_FATAL_FAILURE(ExpectSizeMaxTakesTheRecord(SystemChangeEventData(7), 16));
    ASSERT_NO_FATAL_FAILURE(ExpectSizeMaxTakesTheRecord(InterfaceChangeEventData<256>("DEV_1", 3, 3),
                                                        sizeof(InterfaceChangeEventData<256>)));
}

// What reaches a consumer of each slot mode: records from before the slot,
// before the registration, during it, and between two registrations.
TEST(EventModuleRegistry, DiscardingSlotDropsWhatArrivesWhileUnregistered)
{
    typedef GenericEventSlot::WhileUnregistered Mode;
    const struct
    {
        Mode mode;
        // Keep: two records wait at the first registration, the third joins, and the one pushed
        // between registrations makes four. Discard: the first two are gone, one arrives while
        // registered, and it and the next are gone by the second registration, leaving 0.
        std::size_t atRegistration;
        std::size_t whileRegistered;
        std::size_t atSecondRegistration;
        const char* oldest;
    } kCases[] = {
        {Mode::Keep, 2, 3, 4, "before the slot"},
        {Mode::Discard, 0, 1, 0, "after the second registration"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode == Mode::Keep ? "keep" : "discard");
        const auto errors = boost::make_shared<BasicEventQueue<ErrorData>>();
        const auto push = [&](const char* text) {
            KPX::System::SharedMutexGuard guard(errors->GetMutex());
            errors->Push(ErrorData(text, GC_ERR_ERROR));
        };
        // An answer of the wrong type becomes the largest size_t, a count that matches none of the
        // cases.
        const auto queued = [&](const boost::shared_ptr<Event>& event) {
            const auto info =
                boost::dynamic_pointer_cast<const SizeTInfo>(event->GetInfo(EVENT_NUM_IN_QUEUE));
            return info ? info->GetValue() : ~std::size_t(0);
        };
        EventModule module;
        push("before the slot");
        module.Offer(EVENT_ERROR, errors, c.mode);
        push("before the registration");
        module.Open();
        boost::shared_ptr<Event> event = module.RegisterEvent(EVENT_ERROR);
        EXPECT_EQ(queued(event), c.atRegistration);
        push("while registered");
        EXPECT_EQ(queued(event), c.whileRegistered);
        module.UnregisterEvent(EVENT_ERROR);
        push("between registrations");
        event = module.RegisterEvent(EVENT_ERROR);
        EXPECT_EQ(queued(event), c.atSecondRegistration);
        push("after the second registration");
        // Reading one record shows which one is the oldest: in Keep mode the very first push, in
        // Discard mode the one made after the second registration.
        ErrorData record;
        std::size_t size = sizeof record;
        KPX::System::SharedMutexGuard guard(event->GetMutex());
        ASSERT_EQ(event->GetData(&record, &size, 0), GC_ERR_SUCCESS);
        EXPECT_STREQ(record.message, c.oldest);
    }
}

TEST(EventModuleRegistry, ClosedModuleOffersNothing)
{
    EventModule module;
    // No slot has been offered yet either, but the closed module is what gets reported. An open
    // module without the slot would answer GC_ERR_NOT_IMPLEMENTED.
    EXPECT_EQ(CodeOf([&] { module.RegisterEvent(EVENT_ERROR); }), GC_ERR_INVALID_HANDLE);
    module.Offer(EVENT_ERROR, boost::make_shared<BasicEventQueue<ErrorData>>());
    module.Open();
    // Refused while the module is open: Uninitialize has to come first, after which the same call
    // succeeds.
    EXPECT_EQ(CodeOf([&] { module.UnregisterAllEvents(); }), GC_ERR_ERROR);
    const boost::shared_ptr<Event> event = module.RegisterEvent(EVENT_ERROR);
    module.Uninitialize();
    module.UnregisterAllEvents();
    // The test's pointer keeps the event object alive, so it can still be asked after the module
    // has let it go.
    EXPECT_FALSE(event->IsRegistered());
    EXPECT_EQ(CodeOf([&] { module.Uninitialize(); }), GC_ERR_ERROR);
}

} // namespace
