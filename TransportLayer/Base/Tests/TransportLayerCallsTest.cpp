// The GenTL operations of BasicTransportLayer over test modules: the gate,
// the frame's codes and last errors, handle misuse, stacked access and the
// lock order of the parent calls.
#include "SmallDescription.h"
#include "TestLayer.h"

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/BasicPort.h"
#include "KPX/TransportLayer/Base/BasicTransportLayer.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/GenericRegister.h"

#include "Waiting.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KPX::TransportLayer::Base;
using KpxFakes::FakeLibrary;
using KpxTest::HandleOf;
using KpxTest::LastError;
using KpxTest::TestLayer;


// Read blocks until the test lets it go.
struct SlowPort : KpxFakes::FakeRemoteDevice
{
    // Guards entered and released. Read waits on it through changed, which gives the mutex up
    // during the wait, so WaitEntered and Release can take it meanwhile.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    // Numbered from order when Read leaves.
    std::atomic<int>* order = nullptr;
    // Stays 0 until Read is about to return, then holds the number Read drew from order. The test
    // must set order before the first Read, which dereferences it without a check.
    std::atomic<int> left{0};

    void Read(std::uint64_t, void*, std::size_t*) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Set under the mutex and before the wait, so a WaitEntered that comes late finds the flag
        // already true and one that came early is woken by the notify.
        entered = true;
        changed.notify_all();
        // The predicate makes the wait immune to spurious wakeups and to a Release that came
        // first: if released is already true, Read goes straight on.
        changed.wait(lock, [this] { return released; });
        left = ++*order;
    }
    void WaitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// Calls made before GCInitLib get GC_ERR_NOT_INITIALIZED as their bare result. None of the four
// refused calls shows up as a last error once the layer is open.
TEST(TransportLayerGate, EveryCallBeforeInitIsRefusedWithoutLastError)
{
    TestLayer layer;
    GC_ERROR code = 0;
    std::size_t size = 0;
    EXPECT_EQ(layer.GCGetLastError(&code, nullptr, &size), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(layer.GCCloseLib(), GC_ERR_NOT_INITIALIZED);
    void* handle = nullptr;
    EXPECT_EQ(layer.TLOpen(&handle), GC_ERR_NOT_INITIALIZED);
    // Starts at 5 so that the zero expected below can only come from the call: even when refused
    // at the gate, a stacked read reports that no entries were done.
    std::size_t count = 5;
    PORT_REGISTER_STACK_ENTRY entry = {};
    EXPECT_EQ(layer.GCReadPortStacked(nullptr, &entry, &count), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(LastError(layer), "0: No error occurred.");
}

// One thread sits inside a read, a second closes the library, and the test's own thread plays the
// third caller. The close has to wait for the read, but callers that arrive after it must not wait
// at all.
TEST(TransportLayerGate, CloseWaitsForASlowReadWhileNewCallsAreRefusedAtOnce)
{
    TestLayer layer;
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
    const boost::shared_ptr<SlowPort> port = boost::make_shared<SlowPort>();
    void* const handle = HandleOf(port);

    // A shared counter that puts two events in order: Read leaving the port and GCCloseLib
    // returning. If the close waits, Read draws 1 and the close draws 2; if it did not wait, the
    // close would draw 1 while Read was still blocked.
    std::atomic<int> order{0};
    port->order = &order;
    std::atomic<int> readDone{0};
    std::atomic<int> closeDone{0};
    // Both results start as errors, so the success checks at the end hold only if the calls really
    // returned success.
    GC_ERROR readResult = GC_ERR_ERROR;
    GC_ERROR closeResult = GC_ERR_ERROR;
    std::thread reader([&] {
        char byte;
        std::size_t size = 1;
        readResult = layer.GCReadPort(handle, 0, &byte, &size);
        readDone = 1;
    });
    // The closer may start only when the read is inside the port. Otherwise the close could get
    // through the gate first and the read would be refused instead of being waited for.
    port->WaitEntered();
    std::thread closer([&] {
        closeResult = layer.GCCloseLib();
        closeDone = ++order;
    });

    // A third caller is turned away as soon as the close has begun, while the
    // read is still inside.
    GC_ERROR third = GC_ERR_SUCCESS;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The closer thread may not have reached the gate yet, so early calls can still be let in. The
    // loop repeats the call until one is refused, and gives up after ten seconds so that a failure
    // does not hang the test.
    while (third != GC_ERR_NOT_INITIALIZED && std::chrono::steady_clock::now() < until) {
        INFO_DATATYPE type;
        std::size_t size = 0;
        third = layer.GCGetInfo(TL_INFO_ID, &type, nullptr, &size);
        if (third != GC_ERR_NOT_INITIALIZED)
            std::this_thread::yield();
    }
    EXPECT_EQ(third, GC_ERR_NOT_INITIALIZED);
    // Both still 0 shows that the refusal came while the read was blocked and the close was
    // waiting, not after the close had finished.
    EXPECT_EQ(readDone.load(), 0);
    EXPECT_EQ(closeDone.load(), 0);

    port->Release();
    // The joins come before the results are read, because readResult and closeResult are plain
    // variables written by the two threads.
    reader.join();
    closer.join();
    EXPECT_EQ(readResult, GC_ERR_SUCCESS);
    EXPECT_EQ(closeResult, GC_ERR_SUCCESS);
    EXPECT_LT(port->left.load(), closeDone.load());
}

// A second GCInitLib is an error that gets recorded, since the layer is open at that point. Errors
// belong to the thread that caused them, and closing and opening again starts with none.
TEST(TransportLayerGate, InitTwiceIsRefusedAndReinitClearsEveryThreadsError)
{
    TestLayer layer;
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(layer.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
    // The stored text is the message followed by the name and number of the code. LastError puts
    // the code in front once more, which is why -1004 appears twice.
    EXPECT_EQ(LastError(layer), "-1004: Library already open. - Error: Resource In Use (-1004)");

    std::string other;
    // The second thread causes its own error and reads it back itself, as GCGetLastError answers
    // for the calling thread. The join lets the test read the string afterwards.
    std::thread([&] {
        layer.TLOpen(nullptr);
        other = LastError(layer);
    }).join();
    EXPECT_EQ(other, "-1009: No transport layer handle passed. - Error: Invalid Parameter (-1009)");

    ASSERT_EQ(layer.GCCloseLib(), GC_ERR_SUCCESS);
    // A refused second close, made while the layer is closed, must not leave an error that the
    // next opening would show.
    EXPECT_EQ(layer.GCCloseLib(), GC_ERR_NOT_INITIALIZED);
    ASSERT_EQ(layer.GCInitLibEx(1), GC_ERR_SUCCESS);
    EXPECT_EQ(LastError(layer), "0: No error occurred.");
}

// The code is the same as for a call before GCInitLib, but here the layer itself is open and the
// call gets past the gate. The refusal comes from the library's state and is therefore recorded as
// a last error.
TEST(TransportLayerGate, ClosedLibraryIsReportedByGetInfo)
{
    TestLayer layer;
    struct ClosedLibrary : FakeLibrary
    {
        bool IsOpen() override { return false; }
    };
    layer.library = boost::make_shared<ClosedLibrary>();
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
    std::size_t size = 0;
    EXPECT_EQ(layer.GCGetInfo(TL_INFO_ID, nullptr, nullptr, &size), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(LastError(layer), "-1002: Library not open. - Error: Not Initialized (-1002)");
}

// Readers that find the writer inside wait at the gate. All of them pass once
// it leaves, although the writer wakes only one: each passes the turn on.
TEST(TransportLayerGate, EveryReaderHeldAtTheGatePassesWhenTheWriterLeaves)
{
    constexpr int kReaders = 32;
    // Shared with the readers, which outlive the test if the gate keeps them.
    struct Shared
    {
        // The gate's state is used directly, without a layer around it, so that the test can hold
        // the writer's access for as long as it needs.
        boost::shared_ptr<BasicTransportLayer::State> state = BasicTransportLayer::State::Create();
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<pid_t> threads;
        int passed = 0;
        int refused = 0;
    };
    const auto shared = std::make_shared<Shared>();
    // Waits until more than the given number of readers have passed and returns false if the limit
    // runs out first. A limit of zero seconds makes it a plain check of the counter.
    const auto passedSince = [&](int before, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(shared->mutex);
        return shared->changed.wait_for(lock, limit, [&] { return shared->passed > before; });
    };

    // Taken before the first reader starts, so that the readers find the writer inside.
    boost::shared_ptr<BasicTransportLayer::WriteAccess> writer = shared->state->GetWriteAccess();
    ASSERT_TRUE(writer);
    // The readers are meant to be let in and not refused, so the state has to count as initialized
    // before the writer leaves.
    writer->SetInitialized(true);
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i) {
        // The shared pointer is captured by value. Each thread thereby keeps the state, mutex and
        // counters alive, even if it is detached and the test has returned.
        readers.emplace_back([shared] {
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                // The id is entered before the reader goes to the gate, because a blocked reader
                // could no longer announce itself.
                shared->threads.push_back(llk::test::ThreadId());
            }
            // The access is a temporary that ends with this statement, so the reader has already
            // left the gate again when it takes the mutex to count itself. An empty access means
            // the gate refused it.
            const bool entered = bool(shared->state->GetReadAccess());
            std::lock_guard<std::mutex> lock(shared->mutex);
            ++(entered ? shared->passed : shared->refused);
            shared->changed.notify_all();
        });
    }
    // Every reader asleep at the gate before the writer leaves.
    EXPECT_TRUE(llk::test::Eventually(
        [&] {
            // Once all 32 ids are listed, no reader needs this mutex again before it has passed
            // the gate. A thread seen sleeping here is therefore asleep at the gate and not
            // waiting for the list.
            std::lock_guard<std::mutex> lock(shared->mutex);
            return shared->threads.size() == std::size_t(kReaders) &&
                   std::all_of(shared->threads.begin(), shared->threads.end(), llk::test::Sleeping);
        },
        60000));
    // Dropping the access is what makes the writer leave; from here on the readers depend on one
    // another to be woken.
    writer.reset();

    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        // Refused readers count as finished too, so a wrong refusal ends the wait at once instead
        // of using up the thirty seconds. The outcome of the wait is not needed, as the two
        // counters are checked next.
        shared->changed.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return shared->passed + shared->refused == kReaders; });
        EXPECT_EQ(shared->passed, kReaders) << "readers left waiting at the gate";
        EXPECT_EQ(shared->refused, 0);
    }

    // Readers the gate kept are let through one at a time, so that the test
    // ends; a reader it cannot free is left behind with the shared state.
    writer = shared->state->GetWriteAccess();
    // If all 32 have passed, the first round breaks off at once. Otherwise each round expects one
    // more reader, so 32 rounds are enough and the loop ends even when a reader never moves.
    for (int i = 0; i < kReaders; ++i) {
        int before;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            before = shared->passed;
        }
        if (before == kReaders)
            break;
        // The gate is opened for readers while the writer's access is still held, then shut again
        // once one more reader has passed or five seconds are over. The count in before is read
        // first, so a quick reader is not missed.
        writer->SetReadersBlocked(false);
        passedSince(before, std::chrono::seconds(5));
        writer->SetReadersBlocked(true);
    }
    writer.reset();
    // More than 31 passed means all 32. Just the current count is wanted, hence the zero limit.
    const bool allPassed = passedSince(kReaders - 1, std::chrono::seconds(0));
    for (std::thread& reader : readers) {
        // Joining a reader that is still blocked would hang the test, so the threads are joined
        // only when each of them has been counted as passed. Detached ones go on using their own
        // reference to the shared data.
        if (allPassed)
            reader.join();
        else
            reader.detach();
    }
}

// The frame turns whatever an operation throws into a code and the calling
// thread's last error: a GenTL exception keeps its code and text, an exception
// of the base library gives -1001 with its text, anything else -1001 with the
// operation's failure text.
TEST(TransportLayerFrame, EveryKindOfFailureBecomesACodeAndTheLastError)
{
    TestLayer layer;
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
    struct ThrowingPort : KpxFakes::FakeRemoteDevice
    {
        // Called by Read in place of any real work. It is a function object, so one port can throw
        // something different for each row.
        std::function<void()> fail;
        void Read(std::uint64_t, void*, std::size_t*) override { fail(); }
    };
    const boost::shared_ptr<ThrowingPort> port = boost::make_shared<ThrowingPort>();
    // Both exceptions with a text of their own get the suffix with the code's name added: "Port
    // busy." is stored as "Port busy. - Error: Busy (-1022)". The text of the runtime_error does
    // not appear in what is expected.
    const struct
    {
        const char* what;
        std::function<void()> fail;
        GC_ERROR code;
        std::string lastError;
    } rows[] = {
        {"GenTL exception", [] { throw Exception("Port busy.", GC_ERR_BUSY); }, GC_ERR_BUSY,
         "-1022: Port busy. - Error: Busy (-1022)"},
        {"base library exception", [] { throw KPX::System::Exception("Mutex broken."); }, GC_ERR_ERROR,
         "-1001: Mutex broken. - Error: Error (-1001)"},
        {"any other exception", [] { throw std::runtime_error("not shown"); }, GC_ERR_ERROR,
         "-1001: Could not read from port. - Error: Error (-1001)"},
        {"not an exception class", [] { throw 7; }, GC_ERR_ERROR,
         "-1001: Could not read from port. - Error: Error (-1001)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        port->fail = row.fail;
        char byte;
        std::size_t size = 1;
        // The exception must not leave GCReadPort: callers see only the returned code, and the
        // details are fetched with the next call on the same thread.
        EXPECT_EQ(layer.GCReadPort(HandleOf(port), 0, &byte, &size), row.code);
        EXPECT_EQ(LastError(layer), row.lastError);
    }
}

// A library that cannot be made leaves the layer closed, whatever the failure;
// the next GCInitLib with a library opens it.
TEST(TransportLayerGate, InitWithoutALibraryFailsAndLeavesTheLayerClosed)
{
    // Replaces the library creation of TestLayer by a function the test can swap, so the failure
    // happens inside GCInitLib.
    struct Layer : TestLayer
    {
        std::function<boost::shared_ptr<Library>()> create;
        boost::shared_ptr<Library> CreateLibrary(std::uint32_t) override { return create(); }
    };
    Layer layer;
    // An empty pointer and a bad_alloc both end as GC_ERR_ERROR, while a GenTL exception keeps its
    // own code, here GC_ERR_IO.
    const struct
    {
        const char* what;
        std::function<boost::shared_ptr<Library>()> create;
        GC_ERROR code;
    } rows[] = {
        {"no library", [] { return boost::shared_ptr<Library>(); }, GC_ERR_ERROR},
        {"out of memory", []() -> boost::shared_ptr<Library> { throw std::bad_alloc(); }, GC_ERR_ERROR},
        {"GenTL exception",
         []() -> boost::shared_ptr<Library> { throw Exception("No USB context.", GC_ERR_IO); }, GC_ERR_IO},
    };
    // The rows share one layer. A failed opening must therefore leave nothing behind that would
    // make the next GCInitLib answer GC_ERR_RESOURCE_IN_USE instead of the code of its own
    // failure.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        layer.create = row.create;
        EXPECT_EQ(layer.GCInitLib(), row.code);
        std::size_t size = 0;
        EXPECT_EQ(layer.GCGetInfo(TL_INFO_ID, nullptr, nullptr, &size), GC_ERR_NOT_INITIALIZED);
        // A failed opening is not half open: there is nothing to close, and GCCloseLib answers as
        // it does before the first GCInitLib.
        EXPECT_EQ(layer.GCCloseLib(), GC_ERR_NOT_INITIALIZED);
    }
    // From now on the creation hands out the FakeLibrary that TestLayer made for itself, so the
    // same layer can open after three failures.
    layer.create = [&] { return layer.library; };
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(LastError(layer), "0: No error occurred.");
}

// A port whose registers hold 1 and 2 at 0 and 4; the one at 8 has no value.
struct RegisterPort : BasicPort<RemoteDevice>, KPX::Tools::BasicLockable<RemoteDevice>
{
    using Port::GetPortURLInfo;
    RegisterPort()
    {
        AddRegister(boost::make_shared<GenericRegister<std::uint32_t>>(0, 1u, 3));
        AddRegister(boost::make_shared<GenericRegister<std::uint32_t>>(4, 2u, 3));
        // No initial value is passed here, unlike for the two above. Reading this register fails
        // with "Register not initialized.", which gives the stacked tests an entry that fails in a
        // known place.
        AddRegister(boost::make_shared<GenericRegister<std::uint32_t>>(8, 3));
        // Placed at 0x1000, clear of the three registers, which take up the bytes 0 to 11.
        AddXMLDescription(KpxTest::SmallDescription(0x1000));
        Initialize();
    }
    // The port names no URLs and has no URL details; the tests that use it work on its registers
    // alone.
    std::vector<std::string> GetPortURLs() override { return {}; }
    boost::shared_ptr<const Info> GetPortURLInfo(std::uint32_t, URL_INFO_CMD) override { return {}; }
};

TEST(TransportLayerPort, StackedReadStopsAtTheFailingEntryAndCountsTheOnesDone)
{
    TestLayer layer;
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
    const boost::shared_ptr<RegisterPort> port = boost::make_shared<RegisterPort>();
    // The third value starts at 77, which no register holds, so a write to the failing entry's
    // buffer would be seen.
    std::uint32_t values[3] = {0, 0, 77};
    PORT_REGISTER_STACK_ENTRY entries[3] = {{0, &values[0], 4}, {4, &values[1], 4}, {8, &values[2], 4}};
    std::size_t count = 3;
    // The call returns the code of the entry that failed, and count says how far it got: 2 means
    // that entries 0 and 1 are done and entry 2 is the failing one.
    EXPECT_EQ(layer.GCReadPortStacked(HandleOf(port), entries, &count), GC_ERR_ERROR);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[1], 2u);
    EXPECT_EQ(values[2], 77u);
    EXPECT_EQ(entries[2].Size, 4u);
    EXPECT_EQ(LastError(layer), "-1001: Register not initialized. - Error: Error (-1001)");

    // Zero entries are a success with nothing done, not an invalid argument.
    count = 0;
    EXPECT_EQ(layer.GCWritePortStacked(HandleOf(port), entries, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);
    count = 1;
    // With a count of 1 the entry array is needed, so a null pointer is refused. The count is set
    // back to 0, as no entry was done.
    EXPECT_EQ(layer.GCReadPortStacked(HandleOf(port), nullptr, &count), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(count, 0u);
}

// A count whose entries would run past the end of the address space is
// refused before any entry is touched, however its byte size wraps.
TEST(TransportLayerPort, StackedCountBeyondTheAddressSpaceIsRefused)
{
    TestLayer layer;
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
    const boost::shared_ptr<RegisterPort> port = boost::make_shared<RegisterPort>();
    std::uint32_t values[2] = {77, 77};
    PORT_REGISTER_STACK_ENTRY entries[2] = {{0, &values[0], 4}, {4, &values[1], 4}};
    const std::size_t entrySize = sizeof(PORT_REGISTER_STACK_ENTRY);
    // Entries that fit from there up to the end of the address space.
    const std::size_t room = (UINTPTR_MAX - reinterpret_cast<std::uintptr_t>(entries) + 1) / entrySize;
    // With 64-bit pointers an entry has 24 bytes. 2^62 entries then come to 3 * 2^65 bytes, which
    // is 0 in 64 bits, and 2^61 + 1 entries wrap to 24 bytes. Checking the product alone would let
    // these pass. The count room + 1 does not wrap at all; it is too large only because of where
    // the array starts.
    const struct
    {
        const char* what;
        std::size_t count;
    } cases[] = {
        {"bytes wrap to 0", std::size_t(1) << 62},
        {"bytes wrap to one entry", (std::size_t(1) << 61) + 1},
        {"bytes wrap to two entries", (std::size_t(1) << 61) + 2},
        {"largest count", SIZE_MAX},
        {"one entry past the end", room + 1},
    };
    for (const bool write : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(write ? "write, " : "read, ") + c.what);
            // A fresh copy for each call, since the call overwrites the count.
            std::size_t count = c.count;
            EXPECT_EQ(write ? layer.GCWritePortStacked(HandleOf(port), entries, &count)
                            : layer.GCReadPortStacked(HandleOf(port), entries, &count),
                      GC_ERR_ERROR);
            // The count goes back to 0 although the call was given a huge one, so a caller that
            // looks only at the count does not take any entry as done.
            EXPECT_EQ(count, 0u);
            // The 77s show that no read was carried out: the entries are valid on their own, and
            // reading them would have stored 1 and 2 here.
            EXPECT_EQ(values[0], 77u);
            EXPECT_EQ(values[1], 77u);
            EXPECT_EQ(LastError(layer), "-1001: Invalid number of register stack entries passed. - Error: Error (-1001)");
        }
    }
}

// A read or write whose buffer would run past the end of the address space is
// refused before any register is asked, also as a stacked entry.
TEST(TransportLayerPort, BufferBeyondTheAddressSpaceIsRefused)
{
    TestLayer layer;
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
    const boost::shared_ptr<RegisterPort> port = boost::make_shared<RegisterPort>();
    std::uint32_t value = 77;
    // The number of bytes from value to the end of the address space. One more is the smallest
    // size that must be refused, and SIZE_MAX is the largest.
    const std::size_t room = UINTPTR_MAX - reinterpret_cast<std::uintptr_t>(&value) + 1;
    const std::string refused = "-1009: Invalid size passed. - Error: Invalid Parameter (-1009)";
    for (const std::size_t given : {room + 1, SIZE_MAX}) {
        SCOPED_TRACE(given);
        std::size_t size = given;
        // Address 0 is a register with a value and the buffer is not null, so the size is the only
        // thing the call can object to.
        EXPECT_EQ(layer.GCReadPort(HandleOf(port), 0, &value, &size), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(LastError(layer), refused);
        // Set again before each call, because the size is passed by pointer and the call may
        // change it.
        size = given;
        EXPECT_EQ(layer.GCWritePort(HandleOf(port), 0, &value, &size), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(LastError(layer), refused);
        // The entry array itself is fine here; it is the entry's buffer that is too long. The
        // stacked call passes on the code and text of the single call, unlike a bad entry count,
        // which gives -1001.
        PORT_REGISTER_STACK_ENTRY entries[1] = {{0, &value, given}};
        std::size_t count = 1;
        EXPECT_EQ(layer.GCReadPortStacked(HandleOf(port), entries, &count), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(LastError(layer), refused);
        EXPECT_EQ(value, 77u);
    }
}

// An entry without a buffer is refused as the single call refuses a null
// buffer; the entries before it are done and counted, and no entry's size
// is written.
TEST(TransportLayerPort, StackedEntryWithoutABufferIsCheckedAsTheSingleCall)
{
    TestLayer layer;
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
    const boost::shared_ptr<RegisterPort> port = boost::make_shared<RegisterPort>();
    std::size_t size = 4;
    // The single call sets the standard: its code is kept and the stacked calls below are compared
    // with it.
    const GC_ERROR single = layer.GCReadPort(HandleOf(port), 4, nullptr, &size);
    EXPECT_EQ(single, GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(layer.GCWritePort(HandleOf(port), 4, nullptr, &size), single);
    std::uint32_t value = 0;
    // The read round comes first and leaves the register's 1 in value, so the write round puts the
    // same 1 back into the register at 0.
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "write" : "read");
        PORT_REGISTER_STACK_ENTRY entries[2] = {{0, &value, 4}, {4, nullptr, 4}};
        std::size_t count = 2;
        EXPECT_EQ(write ? layer.GCWritePortStacked(HandleOf(port), entries, &count)
                        : layer.GCReadPortStacked(HandleOf(port), entries, &count),
                  single);
        // Entry 0 is done before entry 1 is looked at. A missing buffer does not refuse the whole
        // stack in advance.
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(entries[0].Size, 4u);
        EXPECT_EQ(entries[1].Size, 4u);
    }
}

// A port's URLs as one list: each followed by its zero, empty ones left out,
// the list closed by one more zero.
struct ListedURLs : KpxFakes::FakeRemoteDevice
{
    // Changed by the tests between calls, so one port and one handle serve for all the lists.
    std::vector<std::string> urls;
    std::vector<std::string> GetPortURLs() override { return urls; }
};

TEST(TransportLayerPort, PortURLListSeparatesItsEntriesByZeros)
{
    TestLayer layer;
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
    const boost::shared_ptr<ListedURLs> port = boost::make_shared<ListedURLs>();
    const struct
    {
        std::vector<std::string> urls;
        std::string list;
    } kCases[] = {
        {{}, std::string(2, '\0')},
        {{"local:a.xml;0;10"}, std::string("local:a.xml;0;10\0\0", 18)},
        {{"local:a.xml;0;10", "", "file:///b.xml"}, std::string("local:a.xml;0;10\0file:///b.xml\0\0", 32)}};
    for (const auto& entry : kCases) {
        SCOPED_TRACE(entry.urls.size());
        port->urls = entry.urls;
        std::size_t size = 0;
        // A null buffer asks only for the size, which includes the zeros.
        ASSERT_EQ(layer.GCGetPortURL(HandleOf(port), nullptr, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(size, entry.list.size());
        // Four bytes more than needed, and the call is told about them. It must answer with the
        // length of the list and not the buffer's, and leave the four spare bytes as they are.
        std::string list(size + 4, 'x');
        size = list.size();
        ASSERT_EQ(layer.GCGetPortURL(HandleOf(port), &list[0], &size), GC_ERR_SUCCESS);
        EXPECT_EQ(size, entry.list.size());
        EXPECT_EQ(list, entry.list + "xxxx");
    }
}

// A size one byte short of the list is refused before anything is written:
// the caller's buffer, its size and the bytes after it stay as they were.
TEST(TransportLayerPort, PortURLListLongerThanTheBufferIsRefused)
{
    TestLayer layer;
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
    const boost::shared_ptr<ListedURLs> port = boost::make_shared<ListedURLs>();
    // These lists need 2, 18 and 32 bytes.
    const std::vector<std::string> kLists[] = {{}, {"local:a.xml;0;10"}, {"local:a.xml;0;10", "", "file:///b.xml"}};
    for (const auto& urls : kLists) {
        SCOPED_TRACE(urls.size());
        port->urls = urls;
        std::size_t needed = 0;
        ASSERT_EQ(layer.GCGetPortURL(HandleOf(port), nullptr, &needed), GC_ERR_SUCCESS);
        // Tries each size below the needed one, from 0 upwards. A size of 0 with a real buffer is
        // thus a refusal too, unlike the size query, which passes a null buffer.
        for (std::size_t given = 0; given < needed; ++given) {
            std::string list(needed + 4, 'x');
            std::size_t size = given;
            EXPECT_EQ(layer.GCGetPortURL(HandleOf(port), &list[0], &size), GC_ERR_BUFFER_TOO_SMALL);
            EXPECT_EQ(size, given);
            // Nothing may be copied in part: a cut list without its closing zeros would send a
            // reader past its end.
            EXPECT_EQ(list, std::string(needed + 4, 'x'));
            EXPECT_EQ(LastError(layer), "-1016: Size too small. - Error: Buffer too small (-1016)");
        }
    }
}

// GCGetLastError with a buffer one byte short answers -1016 and changes
// nothing: not the code, not the size, not the text, and not the stored
// error, which the next call with the right size still reports.
TEST(TransportLayerLastError, BufferOneByteShortChangesNothing)
{
    TestLayer layer;
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
    std::size_t count = 1;
    // Handle and entry array are both null, and the error names the entries, so the array is
    // checked before the handle.
    ASSERT_EQ(layer.GCReadPortStacked(nullptr, nullptr, &count), GC_ERR_INVALID_PARAMETER);
    const std::string stored = "No register stack entries passed. - Error: Invalid Parameter (-1009)";
    GC_ERROR code = 55;
    std::size_t needed = 0;
    // Asking for the size is a success and leaves the error stored. The size counts the
    // terminating zero, hence the 1 added below.
    ASSERT_EQ(layer.GCGetLastError(&code, nullptr, &needed), GC_ERR_SUCCESS);
    ASSERT_EQ(needed, stored.size() + 1);
    // Set back to a value that is no GenTL code, as the size query was given the same variable and
    // may have filled it.
    code = 55;
    std::string text(needed + 2, 'x');
    std::size_t size = needed - 1;
    EXPECT_EQ(layer.GCGetLastError(&code, &text[0], &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(code, 55);
    EXPECT_EQ(size, needed - 1);
    EXPECT_EQ(text, std::string(needed + 2, 'x'));
    size = needed;
    EXPECT_EQ(layer.GCGetLastError(&code, &text[0], &size), GC_ERR_SUCCESS);
    EXPECT_EQ(code, GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(size, needed);
    // The text, its zero, and then the two spare bytes untouched.
    EXPECT_EQ(text, stored + '\0' + "xx");
}

TEST(TransportLayerHandles, MisusedHandlesGiveTheirCodesAndAreRecorded)
{
    TestLayer layer;
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
    // These three objects live to the end of the test, so their handles are valid. The rows that
    // use them fail because the module is of the wrong kind for the call.
    const boost::shared_ptr<Handleable> stream = boost::make_shared<KpxFakes::FakeDataStream>();
    const boost::shared_ptr<Handleable> buffer = boost::make_shared<KpxFakes::FakeBuffer>();
    const boost::shared_ptr<Handleable> event = boost::make_shared<KpxFakes::FakeEvent>();
    // The temporary pointer is the object's only owner here, so the object is gone at the end of
    // this line and the handle refers to nothing.
    void* stale = HandleOf(boost::make_shared<KpxFakes::FakeRemoteDevice>());
    char byte;
    std::size_t size = 1;
    INFO_DATATYPE type;

    struct Row
    {
        const char* what;
        std::function<GC_ERROR()> call;
        // Holds the expected code as well: it is the part before the colon, so the rows need no
        // separate field for it.
        std::string lastError;
    };
    // An event answers -1003 to a read but -1006 to a port info call, so the code depends on the
    // call as well as on the module. In the last row both the handle and the size pointer are
    // null, and -1009 instead of -1006 shows that the pointer is checked first.
    const Row rows[] = {
        {"null handle", [&] { return layer.GCReadPort(nullptr, 0, &byte, &size); },
         "-1006: Invalid handle passed. - Error: Invalid Handle (-1006)"},
        {"stale handle", [&] { return layer.GCReadPort(stale, 0, &byte, &size); },
         "-1006: Invalid handle passed. - Error: Invalid Handle (-1006)"},
        {"stream as device", [&] { return layer.DevClose(HandleOf(stream)); },
         "-1003: The module referenced by the given handle does not implement a port. - Error: Not Implemented "
         "(-1003)"},
        {"event as port", [&] { return layer.GCReadPort(HandleOf(event), 0, &byte, &size); },
         "-1003: The module referenced by the given handle does not implement a port. - Error: Not Implemented "
         "(-1003)"},
        {"buffer port info", [&] { return layer.GCGetPortInfo(HandleOf(buffer), 0, &type, nullptr, &size); },
         "-1003: Buffer does not implement a port. - Error: Not Implemented (-1003)"},
        {"event port info", [&] { return layer.GCGetPortInfo(HandleOf(event), 0, &type, nullptr, &size); },
         "-1006: Invalid handle passed. - Error: Invalid Handle (-1006)"},
        {"stream as buffer", [&] { return layer.DSQueueBuffer(HandleOf(stream), HandleOf(stream)); },
         "-1003: The module referenced by the given handle does not implement a port. - Error: Not Implemented "
         "(-1003)"},
        {"pointer before handle", [&] { return layer.DevGetDataStreamID(nullptr, 0, nullptr, nullptr); },
         "-1009: No size passed. - Error: Invalid Parameter (-1009)"},
    };
    for (const Row& row : rows) {
        const GC_ERROR code = row.call();
        // For "-1006: Invalid handle passed. ..." the part up to the colon is "-1006", compared
        // with the returned code as text.
        EXPECT_EQ(std::to_string(code), row.lastError.substr(0, row.lastError.find(':'))) << row.what;
        // Has to be read before the next row runs, because that row's failure replaces the stored
        // error.
        EXPECT_EQ(LastError(layer), row.lastError) << row.what;
    }
}

TEST(TransportLayerInfo, TooSmallBufferWritesNothingAndTypeFollowsACopy)
{
    TestLayer layer;
    const boost::shared_ptr<FakeLibrary> library = boost::make_shared<FakeLibrary>();
    // The library answers the info call with a four-byte value, so a size of 3 is one byte short.
    library->answer.reset(new UInt32Info(0x01020304u));
    layer.library = library;
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    std::uint32_t value = 0;
    std::size_t size = 3;
    EXPECT_EQ(layer.GCGetInfo(TL_INFO_ID, &type, &value, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 3u);
    // The type is filled in only together with the value. A caller that sees it still unknown
    // knows that nothing was copied.
    EXPECT_EQ(type, INFO_DATATYPE_UNKNOWN);
    EXPECT_EQ(value, 0u);
    size = 4;
    // A null type pointer is accepted here, with the layer's setting left as it came; the value is
    // copied all the same.
    EXPECT_EQ(layer.GCGetInfo(TL_INFO_ID, nullptr, &value, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(value, 0x01020304u);
    // The same call with the same buffer is now refused, so the setting alone decides whether the
    // type pointer may be null.
    layer.SetTolerateTypeNullptr(false);
    EXPECT_EQ(layer.GCGetInfo(TL_INFO_ID, nullptr, &value, &size), GC_ERR_INVALID_PARAMETER);
}

// The child answers its parent and tells the test that it did.
struct ChildInterface : KpxFakes::FakeInterface
{
    boost::shared_ptr<System> parent;
    // Atomic because the calling thread sets it while the test's thread polls it without a lock.
    std::atomic<bool> asked{false};
    boost::shared_ptr<System> GetParentTL() override
    {
        // Set before the answer is returned, so the test learns that the call has got as far as
        // the child and will turn to the parent next.
        asked = true;
        return parent;
    }
};
struct ChildDevice : KpxFakes::FakeDevice
{
    boost::shared_ptr<Interface> parent;
    std::atomic<bool> asked{false};
    boost::shared_ptr<Interface> GetParentIF() override
    {
        asked = true;
        return parent;
    }
};
struct ChildStream : KpxFakes::FakeDataStream
{
    boost::shared_ptr<Device> parent;
    std::atomic<bool> asked{false};
    boost::shared_ptr<Device> GetParentDev() override
    {
        asked = true;
        return parent;
    }
};

// While another thread holds the parent (as closing does, parent before
// child), the parent call must not sit on the child's mutex.
void ExpectChildFreeWhileParentBusy(TestLayer& layer, const boost::shared_ptr<Handleable>& parent,
                                    const boost::shared_ptr<Handleable>& child, const std::atomic<bool>& asked,
                                    const std::function<GC_ERROR(void**)>& call)
{
    const std::uint64_t parentHandle = BasicTransportLayer::GetHandleOf(parent);
    void* result = nullptr;
    GC_ERROR code = GC_ERR_ERROR;
    // Declared outside the block so that it can be joined after the parent's guard has gone. A
    // join inside the block would wait for a call that is itself waiting for the parent.
    std::thread caller;
    {
        // Stands in for a closing thread, which holds the parent and then wants the child. A
        // parent call that kept the child locked while waiting for this mutex would complete a
        // deadlock.
        KPX::System::SharedMutexGuard holdParent(parent->GetMutex());
        caller = std::thread([&] { code = call(&result); });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Without this wait the child could be free merely because the call had not started yet,
        // and the check below would prove nothing.
        while (!asked && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_TRUE(asked.load());
        // TimedLock takes a point in time in UTC, not a duration. The five seconds leave the call
        // time to let go of the child after it has asked for the parent; if it kept the child, the
        // lock would time out.
        const bool childFree = child->GetMutex()->TimedLock(boost::posix_time::microsec_clock::universal_time() +
                                                            boost::posix_time::seconds(5));
        EXPECT_TRUE(childFree);
        if (childFree)
            child->GetMutex()->Unlock();
    }
    caller.join();
    EXPECT_EQ(code, GC_ERR_SUCCESS);
    // The call has to hand out the handle the parent already has, compared as a number because
    // GenTL handles are passed as void pointers.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(result), parentHandle);
}

TEST(TransportLayerParents, ParentCallsReleaseTheChildBeforeLockingTheParent)
{
    TestLayer layer;
    ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);

    // The four modules form a chain of system, interface, device and stream. The child of one step
    // is the parent of the next, so the three parent calls are each tried on one link.
    const auto system = boost::make_shared<KpxFakes::FakeSystem>();
    const auto iface = boost::make_shared<ChildInterface>();
    iface->parent = system;
    ASSERT_NO_FATAL_FAILURE(
        ExpectChildFreeWhileParentBusy(layer, system, iface, iface->asked, [&](void** out) {
            return layer.IFGetParentTL(HandleOf(iface), out);
        }));

    const auto device = boost::make_shared<ChildDevice>();
    device->parent = iface;
    ASSERT_NO_FATAL_FAILURE(
        ExpectChildFreeWhileParentBusy(layer, iface, device, device->asked, [&](void** out) {
            return layer.DevGetParentIF(HandleOf(device), out);
        }));

    const auto stream = boost::make_shared<ChildStream>();
    stream->parent = device;
    ASSERT_NO_FATAL_FAILURE(
        ExpectChildFreeWhileParentBusy(layer, device, stream, stream->asked, [&](void** out) {
            return layer.DSGetParentDev(HandleOf(stream), out);
        }));
}

TEST(TransportLayerCopy, CopyStringFollowsTheSizeRules)
{
    char text[4] = {'x', 'x', 'x', 'x'};
    std::size_t size = 0;
    // A null target asks for the size only: three characters and the zero make 4.
    BasicTransportLayer::CopyString("abc", nullptr, &size);
    EXPECT_EQ(size, 4u);
    size = 3;
    // Called directly, without the frame around an operation, so the failure arrives as an
    // exception and not as a code. Size and text stay unchanged, as with the calls that copy
    // through the layer.
    EXPECT_THROW(BasicTransportLayer::CopyString("abc", text, &size), Exception);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(text[0], 'x');
    // An exact fit is enough; the zero takes the last byte.
    size = 4;
    BasicTransportLayer::CopyString("abc", text, &size);
    EXPECT_STREQ(text, "abc");
}

} // namespace
