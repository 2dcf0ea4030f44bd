// User events and unions as a consumer drives them: through the exports of
// the loaded producer.
#include "ProducerLoader.h"
#include "Waiting.h"

#include <LorixGigETLExtensions.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

class EventExports : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS); }
    void TearDown() override { Fn<PGCCloseLib>("GCCloseLib")(); }

    template <class F> F Fn(const char* name) { return p.Fn<F>(name); }

    EVENT_HANDLE Create(size_t maxSize = 64)
    {
        EVENT_HANDLE e = nullptr;
        EXPECT_EQ(Fn<PEventCreate>("EventCreate")(5000, &e, maxSize), GC_ERR_SUCCESS);
        return e;
    }
    GC_ERROR Set(EVENT_HANDLE e, int32_t id, const std::vector<uint8_t>& data)
    {
        return Fn<PEventSetData>("EventSetData")(e, id, data.data(), data.size());
    }
    GC_ERROR Get(EVENT_HANDLE e, void* buffer, size_t* size, uint64_t timeout = 0)
    {
        return Fn<PEventGetData>("EventGetData")(e, buffer, size, timeout);
    }
    size_t Queued(EVENT_HANDLE e)
    {
        size_t n = 0, size = sizeof n;
        INFO_DATATYPE type;
        EXPECT_EQ(Fn<PEventGetInfo>("EventGetInfo")(e, EVENT_NUM_IN_QUEUE, &type, &n, &size), GC_ERR_SUCCESS);
        return n;
    }
    UNION_HANDLE Union(std::initializer_list<EVENT_HANDLE> events)
    {
        UNION_HANDLE u = nullptr;
        EXPECT_EQ(Fn<PUnionCreate>("UnionCreate")(&u), GC_ERR_SUCCESS);
        for (EVENT_HANDLE e : events)
            EXPECT_EQ(Fn<PUnionLinkup>("UnionLinkup")(u, e), GC_ERR_SUCCESS);
        return u;
    }
    // Kills e while wait, run on a thread of its own, sleeps: the wait answers abort.
    void KillWhileAsleep(EVENT_HANDLE e, const std::function<GC_ERROR()>& wait)
    {
        auto kill = Fn<PEventKill>("EventKill");
        std::atomic<int32_t> result{1};
        std::atomic<pid_t> id{0};
        std::thread waiter([&] {
            id = llk::test::ThreadId();
            result = wait();
        });
        EXPECT_TRUE(llk::test::AsleepInWait(id)) << "the waiter did not wait";
        EXPECT_EQ(kill(e), GC_ERR_SUCCESS);
        EXPECT_TRUE(llk::test::Eventually([&] { return result != 1; }, 30000)) << "the kill left the waiter asleep";
        // Free a waiter the kill missed (a failure already), so that the test ends.
        for (int i = 0; i < 1000 && result == 1; ++i) {
            kill(e);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        waiter.join();
        ASSERT_EQ(result, GC_ERR_ABORT);
    }
    // The calls that wait for an event's data, each over its time-out.
    struct EventWaitKind
    {
        const char* name;
        std::function<GC_ERROR(EVENT_HANDLE, uint64_t)> wait;
    };
    std::vector<EventWaitKind> EventWaits()
    {
        return {
            {"EventGetData",
             [this](EVENT_HANDLE e, uint64_t ms) {
                 uint8_t b[64];
                 size_t s = sizeof b;
                 return Get(e, b, &s, ms);
             }},
            {"EventGetDataStacked",
             [this](EVENT_HANDLE e, uint64_t ms) {
                 uint8_t b[64];
                 LORIX_EVENT_DATA_ITEM item{b, sizeof b, 0};
                 size_t filled = 0;
                 return Fn<PEventGetDataStacked>("EventGetDataStacked")(e, &item, 1, &filled, ms);
             }},
            {"EventWait", [this](EVENT_HANDLE e, uint64_t ms) { return Fn<PEventWait>("EventWait")(e, ms); }},
        };
    }
    // The calls that wait on a union.
    struct UnionWaitKind
    {
        const char* name;
        std::function<GC_ERROR(UNION_HANDLE, uint32_t)> wait;
    };
    std::vector<UnionWaitKind> UnionWaits()
    {
        return {
            {"UnionWait",
             [this](UNION_HANDLE u, uint32_t ms) {
                 EVENT_HANDLE from = nullptr;
                 return Fn<PUnionWait>("UnionWait")(u, &from, ms);
             }},
            {"UnionGetData",
             [this](UNION_HANDLE u, uint32_t ms) {
                 uint8_t b[64];
                 size_t s = sizeof b;
                 EVENT_HANDLE from = nullptr;
                 return Fn<PUnionGetData>("UnionGetData")(u, &from, b, &s, ms);
             }},
            {"UnionGetDataStacked",
             [this](UNION_HANDLE u, uint32_t ms) {
                 uint8_t b[64];
                 LORIX_UNION_DATA_ITEM item{b, sizeof b, 0, nullptr};
                 size_t filled = 0;
                 return Fn<PUnionGetDataStacked>("UnionGetDataStacked")(u, &item, 1, &filled, ms);
             }},
        };
    }
    // Runs count threads that each make one call of wait, lets act run once
    // all of them sleep in it, and gives back their answers. A waiter that act
    // did not end (a failure already) is freed by free, so that the test ends.
    std::vector<GC_ERROR> WhileAsleep(size_t count, const std::function<GC_ERROR()>& wait,
                                      const std::function<void()>& act, const std::function<void()>& free)
    {
        std::deque<std::atomic<int32_t>> results(count);
        std::deque<std::atomic<pid_t>> ids(count);
        std::vector<std::thread> waiters;
        for (size_t i = 0; i < count; ++i) {
            results[i] = 1;
            ids[i] = 0;
            waiters.emplace_back([&, i] {
                ids[i] = llk::test::ThreadId();
                results[i] = wait();
            });
        }
        for (const auto& id : ids)
            EXPECT_TRUE(llk::test::AsleepInWait(id)) << "a waiter did not wait";
        act();
        const auto ended = [&] {
            return std::all_of(results.begin(), results.end(), [](const auto& r) { return r != 1; });
        };
        EXPECT_TRUE(llk::test::Eventually(ended, 30000)) << "a waiter still waits";
        for (int i = 0; i < 1000 && !ended(); ++i) {
            free();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (auto& t : waiters)
            t.join();
        std::vector<GC_ERROR> answers;
        for (const auto& r : results)
            answers.push_back(r);
        return answers;
    }
    int32_t LastError()
    {
        GC_ERROR code = 0;
        size_t size = 0;
        Fn<PGCGetLastError>("GCGetLastError")(&code, nullptr, &size);
        return code;
    }

    ProducerLoader p;
};

uint32_t Word(const uint8_t* bytes, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, bytes + offset, 4);
    return v;
}

TEST_F(EventExports, SetDataMakesTheDescriptorGetDataHandsOut)
{
    EVENT_HANDLE e = Create();
    ASSERT_EQ(Set(e, 7, {0xA1, 0xB2, 0xC3}), GC_ERR_SUCCESS);
    uint8_t buffer[128] = {};
    size_t size = sizeof buffer;
    ASSERT_EQ(Get(e, buffer, &size), GC_ERR_SUCCESS);
    ASSERT_EQ(size, 52u);
    EXPECT_EQ(Word(buffer, 0), 0x600Du);
    EXPECT_EQ(Word(buffer, 4), 0xF00Du);
    EXPECT_EQ(Word(buffer, 8), 52u);
    // Item 0: int32 7, item size 20; item 1: 3 bytes of buffer, item size 20.
    const uint32_t item0[] = {EVENT_DATA_ID, INFO_DATATYPE_INT32, 4, 20, 7};
    const uint32_t item1[] = {EVENT_DATA_VALUE, INFO_DATATYPE_BUFFER, 3, 20};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(Word(buffer, 12 + 4 * i), item0[i]) << i;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(Word(buffer, 32 + 4 * i), item1[i]) << i;

    INFO_DATATYPE type = 0;
    uint8_t out[8] = {};
    size_t outSize = sizeof out;
    auto info = Fn<PEventGetDataInfo>("EventGetDataInfo");
    ASSERT_EQ(info(e, buffer, size, EVENT_DATA_VALUE, &type, out, &outSize), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_BUFFER);
    EXPECT_EQ(outSize, 3u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0xA1, 0xB2, 0xC3}));
    EXPECT_EQ(info(e, buffer, size - 1, EVENT_DATA_VALUE, &type, out, &outSize), GC_ERR_INVALID_BUFFER);
    EXPECT_EQ(info(e, buffer, size, 99, &type, out, &outSize), GC_ERR_NOT_IMPLEMENTED);
}

TEST_F(EventExports, EmptyEventAnswersByCall)
{
    EVENT_HANDLE e = Create();
    uint8_t buffer[64];
    size_t size = sizeof buffer;
    EXPECT_EQ(Get(e, buffer, &size, 0), GC_ERR_TIMEOUT);
    EXPECT_EQ(Get(e, buffer, &size, 20), GC_ERR_TIMEOUT);
    EXPECT_EQ(Fn<PEventWait>("EventWait")(e, 0), GC_ERR_NO_DATA);
    EXPECT_EQ(Fn<PEventWait>("EventWait")(e, 20), GC_ERR_TIMEOUT);
    UNION_HANDLE u = Union({e});
    EVENT_HANDLE from = nullptr;
    EXPECT_EQ(Fn<PUnionWait>("UnionWait")(u, &from, 0), GC_ERR_NO_DATA);
    EXPECT_EQ(LastError(), GC_ERR_NO_DATA);
    EXPECT_EQ(Fn<PUnionGetData>("UnionGetData")(u, &from, buffer, &size, 0), GC_ERR_NO_DATA);
    EXPECT_EQ(Fn<PUnionWait>("UnionWait")(u, &from, 20), GC_ERR_TIMEOUT);
}

TEST_F(EventExports, BufferTooSmallKeepsTheData)
{
    EVENT_HANDLE e = Create();
    ASSERT_EQ(Set(e, 1, {1, 2, 3}), GC_ERR_SUCCESS);
    uint8_t buffer[64];
    // The caller learns the size the record needs.
    size_t size = 51;
    EXPECT_EQ(Get(e, buffer, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 52u);
    EXPECT_EQ(Queued(e), 1u);

    UNION_HANDLE u = Union({e});
    EVENT_HANDLE from = nullptr;
    size = 51;
    EXPECT_EQ(Fn<PUnionGetData>("UnionGetData")(u, &from, buffer, &size, 0), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 52u);
    EXPECT_EQ(Queued(e), 1u);
    LORIX_UNION_DATA_ITEM items[2] = {{buffer, 10, 0, nullptr}, {buffer, 64, 0, nullptr}};
    size_t filled = 9;
    EXPECT_EQ(Fn<PUnionGetDataStacked>("UnionGetDataStacked")(u, items, 2, &filled, 0),
              GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(filled, 0u);
    EXPECT_EQ(Queued(e), 1u);

    // The data are still there for a buffer that fits.
    size = sizeof buffer;
    ASSERT_EQ(Fn<PUnionGetData>("UnionGetData")(u, &from, buffer, &size, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(from, e);
    EXPECT_EQ(size, 52u);
    EXPECT_EQ(Queued(e), 0u);
    // A null buffer discards one record.
    ASSERT_EQ(Set(e, 2, {9}), GC_ERR_SUCCESS);
    EXPECT_EQ(Get(e, nullptr, nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(Queued(e), 0u);
}

TEST_F(EventExports, StackedGetFillsWhatIsQueued)
{
    EVENT_HANDLE e = Create();
    uint8_t buffers[4][64];
    LORIX_EVENT_DATA_ITEM items[4];
    for (int i = 0; i < 4; ++i)
        items[i] = {buffers[i], sizeof buffers[i], 99};
    size_t filled = 7;
    auto stacked = Fn<PEventGetDataStacked>("EventGetDataStacked");
    EXPECT_EQ(stacked(e, items, 4, &filled, 0), GC_ERR_TIMEOUT);
    EXPECT_EQ(filled, 0u);
    EXPECT_EQ(items[0].iFilled, 0u);

    ASSERT_EQ(Set(e, 1, {1}), GC_ERR_SUCCESS);
    ASSERT_EQ(Set(e, 2, {2, 2, 2, 2, 2}), GC_ERR_SUCCESS);
    EXPECT_EQ(stacked(e, items, 4, &filled, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(filled, 2u);
    EXPECT_EQ(items[0].iFilled, 52u);
    EXPECT_EQ(items[1].iFilled, 56u);
    EXPECT_EQ(items[2].iFilled, 0u);
    EXPECT_EQ(Word(buffers[1], 12 + 16), 2u); // the id of the second record
}

// A caller's buffer inside a larger block whose guard bytes must stay as
// they are: a copy past the buffer shows as a broken guard in every build.
class GuardedBuffer
{
public:
    explicit GuardedBuffer(size_t size) : size_(size), block_(kGuard + size + kGuard, kPattern) {}
    uint8_t* data() { return block_.data() + kGuard; }
    size_t size() const { return size_; }
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < kGuard; ++i)
            if (block_[i] != kPattern || block_[kGuard + size_ + i] != kPattern)
                return false;
        return true;
    }

private:
    static constexpr size_t kGuard = 2048;
    static constexpr uint8_t kPattern = 0xA5;
    size_t size_;
    std::vector<uint8_t> block_;
};

// A stacked item too small for the record at the head stops the call there
// and its iFilled names the size the record needs; the record stays queued.
// Items filled before it took their records off the queue, so the call then
// answers 0 with them counted (a failure would tell a caller that nothing was
// taken); only a first item too small answers GC_ERR_BUFFER_TOO_SMALL, at
// once, until an item of the size named takes the record. The caller's iSize
// is never written, so a caller that calls again with the same items is never
// handed a record its buffer cannot take. Both stacked calls (an event's own
// and a union's), the first item and a later one.
TEST_F(EventExports, StackedItemTooSmallStopsTheCallAndKeepsTheCallersSizes)
{
    constexpr size_t kLarge = 1048, kSmall = 52; // records of 1,000 bytes and 1 byte
    struct Round
    {
        GC_ERROR result;
        size_t filled;
        std::vector<uint64_t> itemFilled;
        size_t queuedAfter;
        std::vector<size_t> items; // the buffer sizes of the items when not the case's
    };
    const struct
    {
        const char* name;
        std::vector<size_t> records; // queued in this order
        std::vector<size_t> items;   // the buffer sizes of the items
        std::vector<Round> rounds;
    } cases[] = {
        {"first item too small",
         {kLarge, kSmall},
         {16, 2000},
         {{GC_ERR_BUFFER_TOO_SMALL, 0, {kLarge, 0}, 2, {}},
          {GC_ERR_BUFFER_TOO_SMALL, 0, {kLarge, 0}, 2, {}},
          {GC_ERR_SUCCESS, 2, {kLarge, kSmall}, 0, {kLarge, 2000}}}},
        {"later item too small",
         {kSmall, kLarge, kSmall},
         {2000, 16},
         {{GC_ERR_SUCCESS, 1, {kSmall, kLarge}, 2, {}},
          {GC_ERR_SUCCESS, 1, {kLarge, kSmall}, 1, {}},
          {GC_ERR_SUCCESS, 1, {kSmall, 0}, 0, {}}}},
        {"nothing more queued",
         {kSmall},
         {64, 64},
         {{GC_ERR_SUCCESS, 1, {kSmall, 0}, 0, {}}, {GC_ERR_TIMEOUT, 0, {0, 0}, 0, {}}}},
    };
    for (const bool viaUnion : {false, true}) {
        SCOPED_TRACE(viaUnion ? "UnionGetDataStacked" : "EventGetDataStacked");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // A maximum of 0 lets EventSetData take any size.
            EVENT_HANDLE e = Create(0);
            for (size_t record : c.records)
                ASSERT_EQ(Set(e, int32_t(record), std::vector<uint8_t>(record == kLarge ? 1000 : 1, 0x11)),
                          GC_ERR_SUCCESS);
            UNION_HANDLE u = viaUnion ? Union({e}) : nullptr;
            for (size_t r = 0; r < c.rounds.size(); ++r) {
                SCOPED_TRACE("round " + std::to_string(r + 1));
                const Round& round = c.rounds[r];
                std::vector<GuardedBuffer> buffers;
                for (size_t size : round.items.empty() ? c.items : round.items)
                    buffers.emplace_back(size);
                std::vector<LORIX_EVENT_DATA_ITEM> eventItems;
                std::vector<LORIX_UNION_DATA_ITEM> unionItems;
                for (GuardedBuffer& b : buffers) {
                    eventItems.push_back({b.data(), b.size(), 77});
                    unionItems.push_back({b.data(), b.size(), 77, nullptr});
                }
                size_t filled = 99;
                GC_ERROR result;
                if (viaUnion)
                    result = Fn<PUnionGetDataStacked>("UnionGetDataStacked")(u, unionItems.data(),
                                                                             unionItems.size(), &filled, 0);
                else
                    result = Fn<PEventGetDataStacked>("EventGetDataStacked")(e, eventItems.data(),
                                                                             eventItems.size(), &filled, 0);
                // A union that finds nothing answers as its single call does.
                EXPECT_EQ(result, viaUnion && round.result == GC_ERR_TIMEOUT ? GC_ERR_NO_DATA : round.result);
                EXPECT_EQ(filled, round.filled);
                for (size_t i = 0; i < buffers.size(); ++i) {
                    SCOPED_TRACE("item " + std::to_string(i));
                    const uint64_t size = viaUnion ? unionItems[i].iSize : eventItems[i].iSize;
                    const uint64_t itemFilled = viaUnion ? unionItems[i].iFilled : eventItems[i].iFilled;
                    EXPECT_EQ(size, buffers[i].size()) << "the caller's size was written";
                    EXPECT_EQ(itemFilled, round.itemFilled[i]);
                    EXPECT_TRUE(buffers[i].GuardsIntact()) << "written past the buffer";
                    if (viaUnion && i < filled) {
                        EXPECT_EQ(unionItems[i].hEvent, e);
                    }
                }
                EXPECT_EQ(Queued(e), round.queuedAfter);
            }
            if (u) {
                EXPECT_EQ(Fn<PUnionDelete>("UnionDelete")(u), GC_ERR_SUCCESS);
            }
            EXPECT_EQ(Fn<PEventDelete>("EventDelete")(e), GC_ERR_SUCCESS);
        }
    }
}

TEST_F(EventExports, MaximumSizesOfAUserEvent)
{
    EVENT_HANDLE e = Create(100);
    auto info = Fn<PEventGetInfo>("EventGetInfo");
    INFO_DATATYPE type = 0;
    size_t value = 0, size = sizeof value;
    ASSERT_EQ(info(e, EVENT_SIZE_MAX, &type, &value, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_SIZET);
    EXPECT_EQ(value, 148u);
    ASSERT_EQ(info(e, EVENT_INFO_DATA_SIZE_MAX, &type, &value, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(value, 100u);
    EXPECT_EQ(info(e, EVENT_NUM_FIRED, &type, &value, &size), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(info(e, EVENT_INFO_DATA_SIZE_MAX + 1, &type, &value, &size), GC_ERR_NOT_IMPLEMENTED);
    int32_t id = 0;
    size = 3;
    EXPECT_EQ(info(e, EVENT_EVENT_TYPE, &type, &id, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4u);
    ASSERT_EQ(info(e, EVENT_EVENT_TYPE, &type, &id, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(id, 5000);

    // Data up to the maximum are taken, longer data refused.
    EXPECT_EQ(Set(e, 1, std::vector<uint8_t>(100, 1)), GC_ERR_SUCCESS);
    EXPECT_EQ(Set(e, 1, std::vector<uint8_t>(101, 1)), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(Queued(e), 1u);
    std::vector<uint8_t> buffer(148);
    size = buffer.size();
    EXPECT_EQ(Get(e, buffer.data(), &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 148u);
}

// Without a buffer EventGetInfo answers the size and the type only.
TEST_F(EventExports, InfoWithoutABufferAnswersTheSizeAndType)
{
    EVENT_HANDLE e = Create(100);
    auto info = Fn<PEventGetInfo>("EventGetInfo");
    const struct
    {
        EVENT_INFO_CMD command;
        size_t size;
        INFO_DATATYPE type;
    } cases[] = {
        {EVENT_EVENT_TYPE, 4, INFO_DATATYPE_INT32},
        {EVENT_NUM_IN_QUEUE, 8, INFO_DATATYPE_SIZET},
        {EVENT_SIZE_MAX, 8, INFO_DATATYPE_SIZET},
        {EVENT_INFO_DATA_SIZE_MAX, 8, INFO_DATATYPE_SIZET},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        INFO_DATATYPE type = 0;
        size_t size = 1;
        ASSERT_EQ(info(e, c.command, &type, nullptr, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(type, c.type);
    }
}

// A consumer that sizes its buffer from EVENT_SIZE_MAX receives the largest
// record, whatever padding its data need.
TEST_F(EventExports, LargestUserRecordFitsTheAdvertisedSize)
{
    const struct
    {
        size_t maxData;
        size_t record; // 12 + item of 4 bytes (20) + item of maxData bytes padded to 4
    } cases[] = {{1, 52}, {2, 52}, {3, 52}, {4, 52}, {100, 148}, {101, 152}, {102, 152}, {103, 152}};
    auto info = Fn<PEventGetInfo>("EventGetInfo");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxData);
        EVENT_HANDLE e = Create(c.maxData);
        INFO_DATATYPE type = 0;
        size_t advertised = 0, size = sizeof advertised;
        ASSERT_EQ(info(e, EVENT_SIZE_MAX, &type, &advertised, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(advertised, c.record);
        ASSERT_EQ(Set(e, 3, std::vector<uint8_t>(c.maxData, 0x5A)), GC_ERR_SUCCESS);

        // One byte short: refused, the record kept, the size it needs told.
        std::vector<uint8_t> buffer(advertised);
        size = advertised - 1;
        EXPECT_EQ(Get(e, buffer.data(), &size), GC_ERR_BUFFER_TOO_SMALL);
        EXPECT_EQ(size, c.record);
        EXPECT_EQ(Queued(e), 1u);
        size = advertised;
        ASSERT_EQ(Get(e, buffer.data(), &size), GC_ERR_SUCCESS);
        EXPECT_EQ(size, c.record);
        EXPECT_EQ(Word(buffer.data(), 8), c.record);
        EXPECT_EQ(Queued(e), 0u);
        EXPECT_EQ(Fn<PEventDelete>("EventDelete")(e), GC_ERR_SUCCESS);
    }
}

TEST_F(EventExports, KillAbortsTheWaiterOrTheNextGet)
{
    EVENT_HANDLE e = Create();
    uint8_t buffer[64];
    size_t size = sizeof buffer;
    auto kill = Fn<PEventKill>("EventKill");
    // Nobody waiting: the next get answers abort at once, the one after works.
    ASSERT_EQ(kill(e), GC_ERR_SUCCESS);
    ASSERT_EQ(Set(e, 1, {1}), GC_ERR_SUCCESS);
    EXPECT_EQ(Get(e, buffer, &size, 0), GC_ERR_ABORT);
    EXPECT_EQ(Get(e, buffer, &size, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(kill(e), GC_ERR_SUCCESS);
    EXPECT_EQ(Get(e, buffer, &size, 0), GC_ERR_ABORT);
    EXPECT_EQ(Get(e, buffer, &size, 30), GC_ERR_TIMEOUT);

    // A thread waiting without limit wakes with abort.
    ASSERT_NO_FATAL_FAILURE(KillWhileAsleep(e, [&] {
        uint8_t b[64];
        size_t s = sizeof b;
        return Get(e, b, &s, GENTL_INFINITE);
    }));
}

// One kill ends one call: the waiting one, or with nobody waiting the next
// one, whichever of the event's waits that is; the call after it is not
// aborted by the same kill.
TEST_F(EventExports, OneKillEndsOneCallOfEveryEventWait)
{
    auto kill = Fn<PEventKill>("EventKill");
    for (const EventWaitKind& kind : EventWaits()) {
        SCOPED_TRACE(kind.name);
        EVENT_HANDLE e = Create();
        uint8_t buffer[64];
        size_t size = sizeof buffer;
        // Nobody waiting: the next call takes the kill.
        ASSERT_EQ(kill(e), GC_ERR_SUCCESS);
        EXPECT_EQ(kind.wait(e, 30), GC_ERR_ABORT);
        EXPECT_EQ(Get(e, buffer, &size, 0), GC_ERR_TIMEOUT) << "the kill ended a second call";

        ASSERT_NO_FATAL_FAILURE(KillWhileAsleep(e, [&] { return kind.wait(e, GENTL_INFINITE); }));
        size = sizeof buffer;
        EXPECT_EQ(Get(e, buffer, &size, 0), GC_ERR_TIMEOUT) << "the kill ended a second call";
        EXPECT_EQ(Fn<PEventDelete>("EventDelete")(e), GC_ERR_SUCCESS);
    }
}

// Kills end the calls that wait when the kills come, one call each, whatever
// happens around them: several waiters, a poll beside a waiter, a record
// posted and flushed before the waiter woke. A kill that found no waiter left
// ends the next call, and only that one.
TEST_F(EventExports, KillsEndTheWaitingCallsAndNoOthers)
{
    auto kill = Fn<PEventKill>("EventKill");
    for (const EventWaitKind& kind : EventWaits()) {
        SCOPED_TRACE(kind.name);
        EVENT_HANDLE e = Create();
        const auto waitForever = [&] { return kind.wait(e, GENTL_INFINITE); };
        const auto free = [&] { kill(e); };
        uint8_t buffer[64];
        size_t size = sizeof buffer;

        // Three waiters, four kills: each waiter ends, and so does the next call.
        std::vector<GC_ERROR> answers = WhileAsleep(
            3, waitForever,
            [&] {
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(kill(e), GC_ERR_SUCCESS);
            },
            free);
        EXPECT_EQ(answers, std::vector<GC_ERROR>(3, GC_ERR_ABORT));
        EXPECT_EQ(Get(e, buffer, &size, 0), GC_ERR_ABORT) << "the kill no waiter took was lost";
        EXPECT_EQ(Get(e, buffer, &size, 0), GC_ERR_TIMEOUT) << "a kill ended two calls";

        // A poll beside the waiter finds no kill of its own.
        answers = WhileAsleep(
            1, waitForever,
            [&] {
                EXPECT_EQ(kill(e), GC_ERR_SUCCESS);
                size = sizeof buffer;
                EXPECT_EQ(Get(e, buffer, &size, 0), GC_ERR_TIMEOUT) << "the poll took the waiter's kill";
                EXPECT_EQ(Fn<PEventWait>("EventWait")(e, 0), GC_ERR_NO_DATA);
            },
            free);
        EXPECT_EQ(answers, std::vector<GC_ERROR>(1, GC_ERR_ABORT));

        // A record posted and flushed before the waiter woke (a consumer's
        // stop while records still arrive) leaves the kill as it was.
        answers = WhileAsleep(
            1, waitForever,
            [&] {
                EXPECT_EQ(kill(e), GC_ERR_SUCCESS);
                EXPECT_EQ(Set(e, 1, {1}), GC_ERR_SUCCESS);
                EXPECT_EQ(Fn<PEventFlush>("EventFlush")(e), GC_ERR_SUCCESS);
            },
            free);
        EXPECT_EQ(answers, std::vector<GC_ERROR>(1, GC_ERR_ABORT));
        size = sizeof buffer;
        EXPECT_EQ(Get(e, buffer, &size, 0), GC_ERR_TIMEOUT) << "a kill ended two calls";
        EXPECT_EQ(Fn<PEventDelete>("EventDelete")(e), GC_ERR_SUCCESS);
    }
}

// A union's kill ends every call waiting on it then, and no later one: also
// beside a poll, and with a record posted and flushed before the waiters woke.
TEST_F(EventExports, UnionKillEndsTheWaitingCallsAndNoOthers)
{
    auto kill = Fn<PUnionKill>("UnionKill");
    for (const UnionWaitKind& kind : UnionWaits()) {
        SCOPED_TRACE(kind.name);
        EVENT_HANDLE e = Create();
        UNION_HANDLE u = Union({e});
        const auto waitForever = [&] { return kind.wait(u, 0xFFFFFFFFu); };
        const auto free = [&] { kill(u); };
        EVENT_HANDLE from = nullptr;
        std::vector<GC_ERROR> answers = WhileAsleep(
            3, waitForever,
            [&] {
                EXPECT_EQ(kill(u), GC_ERR_SUCCESS);
                EXPECT_EQ(Fn<PUnionWait>("UnionWait")(u, &from, 0), GC_ERR_NO_DATA);
                EXPECT_EQ(Set(e, 1, {1}), GC_ERR_SUCCESS);
                EXPECT_EQ(Fn<PUnionFlush>("UnionFlush")(u), GC_ERR_SUCCESS);
            },
            free);
        EXPECT_EQ(answers, std::vector<GC_ERROR>(3, GC_ERR_ERROR));
        EXPECT_EQ(Fn<PUnionWait>("UnionWait")(u, &from, 30), GC_ERR_TIMEOUT) << "the kill ended a later call";
        EXPECT_EQ(Fn<PUnionDelete>("UnionDelete")(u), GC_ERR_SUCCESS);
        EXPECT_EQ(Fn<PEventDelete>("EventDelete")(e), GC_ERR_SUCCESS);
    }
}

TEST_F(EventExports, UnionAlternatesBetweenEventsWithData)
{
    EVENT_HANDLE a = Create(), b = Create();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Set(a, i, {1}), GC_ERR_SUCCESS);
        ASSERT_EQ(Set(b, i, {2}), GC_ERR_SUCCESS);
    }
    UNION_HANDLE u = Union({a, b});
    EXPECT_EQ(Fn<PUnionLinkup>("UnionLinkup")(u, a), GC_ERR_SUCCESS); // twice: no change
    std::vector<EVENT_HANDLE> order;
    for (int i = 0; i < 3; ++i) {
        uint8_t buffer[64];
        size_t size = sizeof buffer;
        EVENT_HANDLE from = nullptr;
        ASSERT_EQ(Fn<PUnionGetData>("UnionGetData")(u, &from, buffer, &size, 0), GC_ERR_SUCCESS);
        order.push_back(from);
    }
    EXPECT_EQ(order, (std::vector<EVENT_HANDLE>{a, b, a}));

    // The data info of a union reads a descriptor it handed out.
    uint8_t buffer[64];
    size_t size = sizeof buffer;
    EVENT_HANDLE from = nullptr;
    ASSERT_EQ(Fn<PUnionGetData>("UnionGetData")(u, &from, buffer, &size, 0), GC_ERR_SUCCESS);
    int32_t id = -1;
    size_t idSize = sizeof id;
    auto info = Fn<PUnionGetDataInfo>("UnionGetDataInfo");
    ASSERT_EQ(info(u, buffer, size, EVENT_DATA_ID, nullptr, &id, &idSize), GC_ERR_SUCCESS);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(info(u, buffer, size, 77, nullptr, &id, &idSize), GC_ERR_INVALID_ID);
    EXPECT_EQ(info(u, buffer, size + 1, EVENT_DATA_ID, nullptr, &id, &idSize), GC_ERR_INVALID_BUFFER);

    // Unlinked events are no longer served; flush empties the members.
    ASSERT_EQ(Fn<PUnionUnlink>("UnionUnlink")(u, a), GC_ERR_SUCCESS);
    EXPECT_EQ(Fn<PUnionWait>("UnionWait")(u, &from, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(from, b);
    ASSERT_EQ(Fn<PUnionFlush>("UnionFlush")(u), GC_ERR_SUCCESS);
    EXPECT_EQ(Queued(b), 0u);
    EXPECT_EQ(Queued(a), 1u);
}

TEST_F(EventExports, UnionKillWakesEveryWaiterAndDeleteWaitsForThem)
{
    EVENT_HANDLE e = Create();
    UNION_HANDLE u = Union({e});
    std::atomic<int> woken{0};
    std::array<std::atomic<pid_t>, 2> ids{};
    std::vector<std::thread> waiters;
    for (auto& id : ids)
        waiters.emplace_back([&] {
            EVENT_HANDLE from = nullptr;
            id = llk::test::ThreadId();
            if (Fn<PUnionWait>("UnionWait")(u, &from, 20000) == GC_ERR_ERROR)
                ++woken;
        });
    // One kill wakes the waiters of its time, so both wait first.
    for (const auto& id : ids)
        EXPECT_TRUE(llk::test::AsleepInWait(id)) << "a waiter did not wait";
    EXPECT_EQ(Fn<PUnionKill>("UnionKill")(u), GC_ERR_SUCCESS);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken, 2);

    // A delete while a thread waits returns only after the wait ended, which is no sooner than the
    // wait's time after the waiter called.
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kWait{300};
    std::atomic<int32_t> answer{GC_ERR_INVALID_HANDLE};
    std::atomic<pid_t> id{0};
    Clock::time_point called;
    std::thread waiter([&] {
        uint8_t b[64];
        size_t s = sizeof b;
        EVENT_HANDLE from = nullptr;
        called = Clock::now();
        id = llk::test::ThreadId();
        answer = Fn<PUnionGetData>("UnionGetData")(u, &from, b, &s, uint32_t(kWait.count()));
    });
    EXPECT_TRUE(llk::test::AsleepInWait(id)) << "the waiter did not wait";
    EXPECT_EQ(Fn<PUnionDelete>("UnionDelete")(u), GC_ERR_SUCCESS);
    const Clock::time_point deleted = Clock::now();
    waiter.join();
    EXPECT_GE(deleted - called, kWait);
    EXPECT_EQ(answer, GC_ERR_TIMEOUT);
    EVENT_HANDLE from = nullptr;
    EXPECT_EQ(Fn<PUnionWait>("UnionWait")(u, &from, 0), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(Queued(e), 0u); // the event stays
}

TEST_F(EventExports, UnionWaitSucceedsOnlyWithAnEvent)
{
    // Takers race the waiter for every record: a wait that answers 0 always
    // names the event.
    EVENT_HANDLE e = Create();
    UNION_HANDLE u = Union({e});
    std::atomic<bool> stop{false};
    std::thread taker([&] {
        while (!stop) {
            uint8_t b[64];
            size_t s = sizeof b;
            Get(e, b, &s, 5);
        }
    });
    int successes = 0;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(Set(e, i, {1}), GC_ERR_SUCCESS);
        EVENT_HANDLE from = nullptr;
        const GC_ERROR r = Fn<PUnionWait>("UnionWait")(u, &from, 2);
        if (r == GC_ERR_SUCCESS) {
            ++successes;
            EXPECT_EQ(from, e);
        } else {
            EXPECT_EQ(r, GC_ERR_TIMEOUT);
        }
    }
    stop = true;
    taker.join();
    SUCCEED() << successes << " waits found data";
}

TEST_F(EventExports, DeletedHandlesAreUnknownAndNewOnesDiffer)
{
    EVENT_HANDLE e = Create();
    ASSERT_EQ(Fn<PEventDelete>("EventDelete")(e), GC_ERR_SUCCESS);
    EVENT_HANDLE again = Create();
    EXPECT_NE(again, e);
    EXPECT_EQ(Set(e, 1, {1}), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(Fn<PEventDelete>("EventDelete")(e), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(again) >> 56, 7u);
    UNION_HANDLE u = Union({});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(u) >> 56, 8u);
}

TEST_F(EventExports, CloseLibWhileAGetWaitsIsRefusedAndDeletesTheRest)
{
    EVENT_HANDLE busy = Create();
    EVENT_HANDLE idle = Create();
    UNION_HANDLE u = Union({idle});
    std::atomic<int32_t> result{1};
    std::atomic<pid_t> id{0};
    std::thread waiter([&] {
        uint8_t b[64];
        size_t s = sizeof b;
        id = llk::test::ThreadId();
        result = Get(busy, b, &s, 20000);
    });
    // A get that had not begun would not hold the close back.
    EXPECT_TRUE(llk::test::AsleepInWait(id)) << "the waiter did not wait";
    const GC_ERROR closed = Fn<PGCCloseLib>("GCCloseLib")();
    EXPECT_EQ(closed, GC_ERR_RESOURCE_IN_USE);
    // Still initialised; the union went before the event in use stopped it.
    EXPECT_EQ(Fn<PGCInitLib>("GCInitLib")(), GC_ERR_RESOURCE_IN_USE);
    EVENT_HANDLE from = nullptr;
    EXPECT_EQ(Fn<PUnionWait>("UnionWait")(u, &from, 0), GC_ERR_INVALID_HANDLE);
    // The marked event lets its waiter go with the next record, then is deleted.
    ASSERT_EQ(Set(busy, 1, {1}), GC_ERR_SUCCESS);
    waiter.join();
    EXPECT_EQ(result, GC_ERR_SUCCESS);
    EXPECT_EQ(Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
    ASSERT_EQ(Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
    EXPECT_EQ(Set(busy, 1, {1}), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(Set(idle, 1, {1}), GC_ERR_INVALID_HANDLE);
}

// GCCloseLib ends every handle, also with no system open: a union and a user
// event made since GCInitLib are gone after it, and unknown after a new one.
TEST_F(EventExports, CloseLibWithoutASystemEndsUnionsAndUserEvents)
{
    EVENT_HANDLE e = Create();
    UNION_HANDLE u = Union({e});
    ASSERT_EQ(Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
    ASSERT_EQ(Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
    EXPECT_EQ(Set(e, 1, {1}), GC_ERR_INVALID_HANDLE);
    EVENT_HANDLE from = nullptr;
    EXPECT_EQ(Fn<PUnionWait>("UnionWait")(u, &from, 0), GC_ERR_INVALID_HANDLE);
}

} // namespace
