// The opened-device table without a USB bus: record texts, robust locks with
// dead holders, stale-record scans, device locks on the worker thread, the
// table watcher, and a driver handler refused before anything starts.
#include "CodeOf.h"
#include "Driver/DeviceInfoList.h"
#include "KPX/System/MutexGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using KPX::U3VLib::LibUSB::DriverHandler;
typedef DriverHandler::DeviceInfoList List;
typedef DriverHandler::DeviceInfoStruct Record;

// Polls for about 5 seconds, 500 times 10 ms. The condition is evaluated once more for the result,
// even after it was met, so it must stay true once it is and have no side effects.
bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 500 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

struct FieldCase
{
    std::string text;
    std::string stored;
};

std::string Repeat(const std::string& unit, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

TEST(OpenedDeviceTable, RecordFieldsKeepWholeUtf8Characters)
{
    // A field takes 128 bytes of text, and a character that does not fit whole is dropped whole.
    // After 126 letters a 3-byte character would end at 129, so 126 bytes remain; of 100 such
    // characters 42 fit, as 42 * 3 = 126 and 43 * 3 = 129. In the last row the explicit length 5
    // keeps the zero byte in the string, and the copy ends there.
    const FieldCase cases[] = {
        {"", ""},
        {"abc", "abc"},
        {Repeat("a", 128), Repeat("a", 128)},
        {Repeat("a", 129), Repeat("a", 128)},
        {Repeat("a", 127) + "\xC3\xA9", Repeat("a", 127)},             // 2-byte character across the end
        {Repeat("a", 126) + "\xE2\x82\xAC", Repeat("a", 126)},         // 3-byte character across the end
        {Repeat("a", 125) + "\xE2\x82\xAC", Repeat("a", 125) + "\xE2\x82\xAC"}, // ends exactly at the end
        {Repeat("\xE2\x82\xAC", 100), Repeat("\xE2\x82\xAC", 42)},
        {std::string("ab\0cd", 5), "ab"},
    };
    for (const FieldCase& c : cases) {
        char field[Record::FieldSize];
        // Filling with a nonzero pattern makes the padding check below meaningful: zeros found
        // there were written by the copy.
        std::memset(field, 0x55, sizeof field);
        KPX::U3VLib::LibUSB::CopyToRecordField(field, c.text);
        EXPECT_EQ(KPX::U3VLib::LibUSB::ReadRecordField(field), c.stored) << c.text.size();
        for (size_t i = c.stored.size(); i < sizeof field; ++i)
            ASSERT_EQ(field[i], 0) << "padding at " << i;
    }
}

class TableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        threadState.reset(new DriverHandler::ThreadState());
        list.reset(new List(threadState));
        list->Initialize();
    }
    // The list goes first, while the fixture still holds the thread state it was built with.
    void TearDown() override { list.reset(); }

    // Fills a record as an opening does, without a holder.
    Record& Take(int index, uint8_t bus, uint8_t address)
    {
        Record& record = list->GetRecord(index);
        record.busNumber = bus;
        record.deviceAddress = address;
        // The mutex is set up before InUse is set, so a record marked as used has a mutex that can
        // be locked.
        KPX::U3VLib::LibUSB::InitSharedMutex(record.deviceMutex);
        record.flags |= Record::InUse;
        return record;
    }

    boost::shared_ptr<DriverHandler::ThreadState> threadState;
    boost::shared_ptr<List> list;
};

TEST_F(TableTest, ScanCleansRecordsWhoseHolderThreadEndedAndCountsOnce)
{
    Record& dead1 = Take(0, 1, 2);
    Record& dead2 = Take(1, 1, 3);
    Record& alive = Take(2, 1, 4);
    // Each thread ends while it still holds the mutex, which leaves a robust mutex with a dead
    // owner. The join makes sure that the thread is gone before the scan.
    for (Record* record : {&dead1, &dead2})
        std::thread([record] { ASSERT_EQ(pthread_mutex_lock(&record->deviceMutex), 0); }).join();
    std::atomic<bool> locked(false), done(false);
    std::thread holder([&] {
        pthread_mutex_lock(&alive.deviceMutex);
        locked = true;
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pthread_mutex_unlock(&alive.deviceMutex);
    });
    // Without this wait the scan could run before the holder has its lock and take the live record
    // for a stale one.
    ASSERT_TRUE(WaitFor([&] { return locked.load(); }));
    const int32_t before = list->GetChangeCounter();

    const auto open = list->CleanStaleRecords();

    EXPECT_EQ(open, (std::set<std::pair<uint8_t, uint8_t>>{{1, 4}}));
    // Two records were cleaned, but the counter moves by one: a scan reports its cleaning as a
    // single change.
    EXPECT_EQ(list->GetChangeCounter(), before + 1);
    EXPECT_EQ(dead1.flags, 0u);
    EXPECT_EQ(dead2.flags, 0u);
    EXPECT_EQ(alive.flags, uint32_t(Record::InUse));
    // The holder loops until this is set, so it must come before the join.
    done = true;
    holder.join();
    // This holder unlocked properly, yet InUse is still set. The scan clears such a record too, so
    // a dead owner is not required.
    list->CleanStaleRecords();
    EXPECT_EQ(alive.flags, 0u);
}

TEST_F(TableTest, LocksOfDeadAndLiveHolders)
{
    Record& record = Take(0, 1, 2);
    std::thread([&] { pthread_mutex_lock(&record.deviceMutex); }).join();
    // The holder died: the lock is obtained, no error.
    auto lock = KPX::U3VLib::LibUSB::LockMutex(&record.deviceMutex);
    ASSERT_TRUE(lock);
    // The attempts run on another thread because they must meet a lock that someone else holds.
    std::thread([&] {
        EXPECT_FALSE(KPX::U3VLib::LibUSB::TryLockMutex(&record.deviceMutex));
        DriverHandler::MutexLock timed;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(timed.TimedLock(&record.deviceMutex, 200));
        // The lower bound is 190 ms for a wait of 200 ms, which leaves room for differences
        // between clocks.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    }).join();
    lock.reset();
    EXPECT_EQ(KpxTest::CodeOf([] { DriverHandler::MutexLock().TimedLock(nullptr, 0); }),
              GC_ERR_INVALID_PARAMETER);
}

TEST_F(TableTest, DeviceLockHoldsTheRecordOnTheWorkerUntilDestroyed)
{
    Record& record = Take(5, 1, 9);
    const int32_t before = list->GetChangeCounter();
    {
        boost::shared_ptr<List::DeviceLock> deviceLock(new List::DeviceLock(list, 5));
        // Declared after the device lock, so at the end of the block it is released first and the
        // device lock is destroyed afterwards.
        const auto enumeration = List::LockEnumeration(list.get());
        ASSERT_TRUE(enumeration);
        deviceLock->Acquire();
        EXPECT_EQ(list->GetChangeCounter(), before + 1);
        // Held by the worker: a scan counts the record as open.
        EXPECT_EQ(list->CleanStaleRecords().size(), 1u);
    }
    EXPECT_EQ(record.flags, 0u);
    // One change for acquiring and one for destroying; the scan in between found nothing to clean
    // and added none.
    EXPECT_EQ(list->GetChangeCounter(), before + 2);
    EXPECT_EQ(KpxTest::CodeOf([] { List::DeviceLock(boost::shared_ptr<List>(), 0); }), GC_ERR_INVALID_PARAMETER);
}

TEST_F(TableTest, WatcherTurnsATableChangeIntoARefreshRequest)
{
    {
        KPX::System::MutexGuard guard(&threadState->mutex);
        threadState->state = 1;
    }
    list->CountChange();
    EXPECT_TRUE(WaitFor([&] {
        // The mutex is taken anew for each poll and released in between, so that the watcher can
        // get it to set the flag.
        KPX::System::MutexGuard guard(&threadState->mutex);
        return threadState->refreshPending;
    }));
    KPX::System::MutexGuard guard(&threadState->mutex);
    // Puts the state back before TearDown destroys the list; the guard is released when the test
    // body ends.
    threadState->state = 0;
}

TEST(DriverHandlerCreate, EventTransferCountZeroFailsBeforeAnythingStarts)
{
    DriverHandler handler;
    std::string message;
    EXPECT_EQ(KpxTest::CodeOf([&] { handler.Create("DEV_", 0, 0, 0, 1000, 50, 1000); }, &message),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(message, "Invalid maximum transfer count for event channel passed.");
    // The refused call must leave no device list behind.
    EXPECT_FALSE(handler.GetDeviceInfoList());
}

} // namespace
