// Opening and closing modules through the handle tables, with module classes
// of the test's own plugged into the makers.
#include "Lifecycle.h"

#include "EventFunctions.h"
#include "EventMailbox.h"
#include "ExportFrame.h"
#include "Module.h"
#include "ModuleMakers.h"
#include "UnionFunctions.h"
#include "Waiting.h"

#include <LorixGigETLExtensions.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace gige;

// What the modules did, in order.
struct Journal
{
    std::mutex mutex; // protects: lines
    std::vector<std::string> lines;
    // Locks because a shutdown can run on a second thread, as CallsDuringTheTeardownAreRefused
    // does. Tests that read lines without the lock do so after the closing or opening call has
    // returned on their own thread.
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> l(mutex);
        lines.push_back(line);
    }
};

// Holds a module's shutdown until released.
struct Gate
{
    std::mutex mutex; // protects: entered, open
    std::condition_variable changed;
    bool entered = false;
    // Starts open, so Pass returns at once unless a test shuts the gate beforehand.
    bool open = true;
    // Records the arrival, then waits. The wait gives up the mutex while it sleeps, so Open and
    // WaitEntered can take it. The 20 second limit keeps a test that does not reach Open from
    // hanging for good.
    void Pass()
    {
        std::unique_lock<std::mutex> l(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(l, std::chrono::seconds(20), [&] { return open; });
    }
    // Returns false if no shutdown arrives within 20 seconds. entered is not reset, so an arrival
    // before this call counts too.
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> l(mutex);
        return changed.wait_for(l, std::chrono::seconds(20), [&] { return entered; });
    }
    // Sets the flag under the mutex, so a waiter cannot check it, miss the change and then sleep
    // through the notification.
    void Open()
    {
        std::lock_guard<std::mutex> l(mutex);
        open = true;
        changed.notify_all();
    }
};

// A module that touches no hardware: it answers from fixed rules and writes its open, unregister,
// shutdown and dispose calls to the journal, where the tests check their order. It must be created
// with new, because Dispose deletes it.
class FakeModule : public pModule
{
public:
    FakeModule(std::string id, Journal& journal, Gate* gate = nullptr, int32_t openResult = 0)
        : id_(std::move(id)), journal_(journal), gate_(gate), openResult_(openResult)
    {
    }
    int32_t CompareID(const char* text) override { return id_ == text ? 0 : GC_ERR_INVALID_ID; }
    // Accepts two event types, 1001 and EVENT_NEW_BUFFER. Others, such as the 1002 used below,
    // give the tests their refused case. The conditional applies to the whole "or" expression.
    int32_t RegisterEvent(EVENT_TYPE type, llk::gige::cDescriptorMailbox*, EventRecord*) override
    {
        return type == 1001 || type == EVENT_NEW_BUFFER ? 0 : GC_ERR_NOT_IMPLEMENTED;
    }
    int32_t UnregisterEvent(EVENT_TYPE type) override
    {
        journal_.Add(id_ + " unregister " + std::to_string(type));
        return 0;
    }
    // Reports a size of 4 even for a type it refuses, and writes no value. size must not be null.
    int32_t GetEventInfo(EVENT_TYPE type, EVENT_INFO_CMD, INFO_DATATYPE*, void*, size_t* size) override
    {
        *size = 4;
        return type == 1001 || type == EVENT_NEW_BUFFER ? 0 : GC_ERR_NOT_IMPLEMENTED;
    }
    // The journal line comes before the result, so an open that is set to fail is recorded as
    // well.
    int32_t OpenAccess(int32_t access) override
    {
        journal_.Add(id_ + " open " + std::to_string(access));
        return openResult_;
    }
    // The line is written before the gate is reached, so a test that sees the gate entered knows
    // the shutdown has begun. Modules made without a gate return at once.
    int32_t Shutdown(void**, void**) override
    {
        journal_.Add(id_ + " shutdown");
        if (gate_)
            gate_->Pass();
        return 0;
    }
    // The journal line needs id_, so it must come before the delete. Nothing may use the module
    // after this call.
    void Dispose() override
    {
        journal_.Add(id_ + " dispose");
        delete this;
    }

private:
    std::string id_;
    // Held by reference, so the journal must outlive the module. The fixture ensures this by
    // running Teardown in TearDown, before its members are destroyed.
    Journal& journal_;
    Gate* gate_;
    int32_t openResult_;
};

// Replaces the makers with ones that build FakeModule, marks the library as initialised and, after
// each test, tears down what is still open. Tests steer the device through deviceStatus,
// deviceOpenResult and deviceGate, and read the outcome from the journal.
class Lifecycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The new makers capture this fixture, so the old ones are kept here and must be put back
        // before the fixture goes away.
        saved_ = Makers();
        Makers().system = [this](int32_t*) { return new FakeModule("system", journal); };
        Makers().interface = [this](pModule*, const char* id, uint32_t, llk::cXMLBundle*, int32_t* code) {
            if (std::string(id) == "unknown") {
                *code = GC_ERR_INVALID_ID;
                // The cast gives both returns the type FakeModule*. With a bare nullptr the
                // lambda's return type could not be deduced.
                return static_cast<FakeModule*>(nullptr);
            }
            return new FakeModule(id, journal);
        };
        // Reads deviceStatus at each lookup, so a test can change it between two opens. The id is
        // cut to fit the record and stays terminated.
        Makers().find = [this](pModule*, const char* id, tDiscoveredDevice* record) {
            std::snprintf(record->deviceId, sizeof record->deviceId, "%s", id);
            record->accessStatus = deviceStatus;
            return 0;
        };
        // deviceOpenResult is copied into the module when it is made, so a later change affects
        // the next device and not this one. The gate is shared by pointer and can be shut after
        // the device is open.
        Makers().device = [this](pModule*, const tDiscoveredDevice& record, int32_t*) {
            return new FakeModule(record.deviceId, journal, &deviceGate, deviceOpenResult);
        };
        Makers().stream = [this](pModule*, const char* id, llk::cXMLBundle*, uint32_t, int32_t*) {
            return new FakeModule(id, journal);
        };
        Producer& p = Producer::Get();
        std::lock_guard<std::recursive_mutex> lock(p.lock);
        p.initialised = true;
    }
    void TearDown() override
    {
        // Must come before Teardown: a gate left shut would hold the device's shutdown on this
        // thread for the full 20 seconds.
        deviceGate.Open();
        Producer& p = Producer::Get();
        {
            std::lock_guard<std::recursive_mutex> lock(p.lock);
            // Runs with the global lock held and must answer 0 even when the test has already
            // closed its modules.
            EXPECT_EQ(Teardown(), 0);
            p.initialised = false;
        }
        Makers() = saved_;
    }

    // System, interface "eth9", device "cam", its port and a stream.
    void OpenTree()
    {
        // Each open needs the handle from the one before. A failed ASSERT leaves only this
        // function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(OpenSystem(&system), 0);
        ASSERT_EQ(OpenInterface(system, "eth9", &interface), 0);
        ASSERT_EQ(OpenDevice(interface, "cam", DEVICE_ACCESS_CONTROL, &device), 0);
        ASSERT_EQ(GetRemotePort(device, &port), 0);
        ASSERT_EQ(OpenStream(device, "cam-Stream-000", &stream), 0);
    }

    // Tells whether the handle still leads to a module of any role. The lookup needs the global
    // lock, which is released again on return.
    static bool Known(void* handle)
    {
        std::lock_guard<std::recursive_mutex> lock(Producer::Get().lock);
        return FindModule(handle, kAnyRole) != nullptr;
    }

    Journal journal;
    Gate deviceGate;
    int32_t deviceStatus = DEVICE_ACCESS_STATUS_READWRITE; // what find reports
    int32_t deviceOpenResult = 0;                          // what the device's open answers
    void* system = nullptr;
    void* interface = nullptr;
    void* device = nullptr;
    void* port = nullptr;
    void* stream = nullptr;

private:
    llk::cAutoreleasePool pool_; // the kit's objects made on the test's thread
    ModuleMakers saved_;
};

TEST_F(Lifecycle, HandlesCountUpPerTableAndAReopenedModuleGetsANewOne)
{
    ASSERT_EQ(OpenSystem(&system), 0);
    TL_HANDLE second = nullptr;
    EXPECT_EQ(OpenSystem(&second), GC_ERR_RESOURCE_IN_USE);
    ASSERT_EQ(OpenInterface(system, "eth9", &interface), 0);
    const auto s = reinterpret_cast<uintptr_t>(system);
    const auto i = reinterpret_cast<uintptr_t>(interface);
    // The top byte names the kind of handle, 1 for the system and 2 for an interface, and the low
    // 56 bits hold a running number. If the system were 0x0100000000000005, the interface opened
    // next would be 0x0200000000000006. The test compares the two because the starting number is
    // not fixed here.
    EXPECT_EQ(s >> 56, 1u);
    EXPECT_EQ(i >> 56, 2u);
    EXPECT_EQ(i & 0x00FFFFFFFFFFFFFFull, (s & 0x00FFFFFFFFFFFFFFull) + 1);
    IF_HANDLE twice = nullptr;
    EXPECT_EQ(OpenInterface(system, "eth9", &twice), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(OpenInterface(system, "unknown", &twice), GC_ERR_INVALID_ID);

    ASSERT_EQ(CloseInterface(interface), 0);
    IF_HANDLE reopened = nullptr;
    ASSERT_EQ(OpenInterface(system, "eth9", &reopened), 0);
    // A new handle for the same id means that a caller still holding the old one cannot reach the
    // reopened module by mistake.
    EXPECT_NE(reopened, interface);
    EXPECT_FALSE(Known(interface));
    // The lambda would answer 0, so the error shows that the stale handle was turned away.
    EXPECT_EQ(WithModule(interface, kAnyRole, [](ModuleRecord&) { return 0; }), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(CloseInterface(interface), GC_ERR_INVALID_HANDLE);

    // The reopened interface is still open here. Closing the system must take it along, which the
    // last check confirms.
    ASSERT_EQ(CloseSystem(system), 0);
    ASSERT_EQ(OpenSystem(&second), 0);
    EXPECT_NE(second, system);
    EXPECT_FALSE(Known(system));
    EXPECT_FALSE(Known(reopened));
}

TEST_F(Lifecycle, DeviceCloseTakesItsStreamEventsAndPortFirst)
{
    ASSERT_NO_FATAL_FAILURE(OpenTree());
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(RegisterEvent(device, 1001, &event), 0);
    // Asking again for the remote port returns the existing handle, unlike a second OpenStream,
    // which is refused.
    PORT_HANDLE samePort = nullptr;
    ASSERT_EQ(GetRemotePort(device, &samePort), 0);
    EXPECT_EQ(samePort, port);
    DS_HANDLE twice = nullptr;
    EXPECT_EQ(OpenStream(device, "cam-Stream-000", &twice), GC_ERR_RESOURCE_IN_USE);
    // Drops what opening wrote, so the comparison below covers the close alone.
    journal.lines.clear();

    ASSERT_EQ(CloseDevice(device), 0);
    // The stream goes completely before the device's event is unregistered, and the device itself
    // comes last. The port writes no line of its own, so its removal is checked through its
    // handle.
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{"cam-Stream-000 shutdown", "cam-Stream-000 dispose",
                                        "cam unregister 1001", "cam shutdown", "cam dispose"}));
    for (void* h : {device, port, stream})
        EXPECT_FALSE(Known(h));
    EXPECT_EQ(FlushEvent(event), GC_ERR_INVALID_HANDLE);
    EXPECT_TRUE(Known(interface));
}

TEST_F(Lifecycle, CloseSystemRemovesUnionsEventsAndInterfaces)
{
    ASSERT_NO_FATAL_FAILURE(OpenTree());
    UNION_HANDLE u = nullptr;
    EVENT_HANDLE user = nullptr, onSystem = nullptr;
    // Neither the union nor the user event is created with a module handle, yet closing the system
    // must remove both.
    ASSERT_EQ(CreateUnion(&u), 0);
    ASSERT_EQ(CreateUserEvent(1, &user, 16), 0);
    ASSERT_EQ(RegisterEvent(system, 1001, &onSystem), 0);
    ASSERT_EQ(LinkEvent(u, user), 0);

    ASSERT_EQ(CloseSystem(system), 0);
    EVENT_HANDLE from = nullptr;
    // A timeout of 0 keeps this from blocking if the union were still alive.
    EXPECT_EQ(WaitOnUnion(u, &from, 0), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(FlushEvent(user), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(FlushEvent(onSystem), GC_ERR_INVALID_HANDLE);
    for (void* h : {system, interface, device, port, stream})
        EXPECT_FALSE(Known(h));
    EXPECT_EQ(journal.lines.back(), "system dispose");
}

TEST_F(Lifecycle, AModuleInUseStopsEveryClose)
{
    ASSERT_NO_FATAL_FAILURE(OpenTree());
    ModuleRecord* record;
    {
        std::lock_guard<std::recursive_mutex> lock(Producer::Get().lock);
        record = FindModule(port, kAnyRole);
        // The mark stays on the record after the lock is released and makes the closes below fail.
        // That in turn keeps the record pointer valid until LowerWalk.
        RaiseWalk(record); // a call on the camera's port
    }
    EXPECT_EQ(CloseDevice(device), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(CloseInterface(interface), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(CloseSystem(system), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(CloseLibrary(), GC_ERR_RESOURCE_IN_USE);
    {
        std::lock_guard<std::recursive_mutex> lock(Producer::Get().lock);
        // A refused CloseLibrary must leave the library usable, not half shut down.
        EXPECT_TRUE(Producer::Get().initialised);
        LowerWalk(record);
    }
    // Closing a device takes its streams first, so a stream that is still known shows that the
    // refusal came before anything was removed.
    EXPECT_TRUE(Known(stream));
    EXPECT_EQ(CloseDevice(device), 0);
}

TEST_F(Lifecycle, CallsDuringTheTeardownAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(OpenTree());
    {
        // The gate must be shut before the closing thread starts, or the shutdown could pass
        // straight through.
        std::lock_guard<std::mutex> l(deviceGate.mutex);
        deviceGate.open = false;
    }
    // Starts at 1, so the 0 expected later can only have come from CloseLibrary.
    std::atomic<int32_t> closed{1};
    std::thread closer([&] {
        llk::cAutoreleasePool pool;
        closed = CloseLibrary();
    });
    // From here on the other thread is inside the device's shutdown and stays there until Open.
    ASSERT_TRUE(deviceGate.WaitEntered());
    // The device gives up its access with the global lock released; the gate
    // keeps every new call out meanwhile.
    EXPECT_EQ(MapResult(ExportFrame::Enter()), GC_ERR_NOT_AVAILABLE);
    deviceGate.Open();
    closer.join();
    EXPECT_EQ(closed, 0);
    std::lock_guard<std::recursive_mutex> lock(Producer::Get().lock);
    EXPECT_FALSE(Producer::Get().initialised);
    Producer::Get().initialised = true; // for the fixture's teardown
}

// A forked child has none of its parent's threads: the clean-up at its end leaves the library its
// parent had open as it is. Closing the modules would wait for what the parent's threads do (a
// device's threads, the calls inside), which never ends there.
TEST_F(Lifecycle, TheCleanUpOfAForkedChildClosesNothingItsParentOpened)
{
    ASSERT_NO_FATAL_FAILURE(OpenTree());
    // Empties the output buffers, so the child does not inherit text that is still waiting to be
    // written.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        Producer::Get().CleanUp();
        // The child reads its own copy of the journal. It exits with 1 if a shutdown was recorded
        // and 0 if not, and uses _exit to skip exit handlers and the fixture's TearDown.
        std::lock_guard<std::mutex> l(journal.mutex);
        for (const std::string& line : journal.lines)
            if (line.find("shutdown") != std::string::npos)
                ::_exit(1);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    // Polls with WNOHANG, so a child stuck in its clean-up fails the test instead of blocking it.
    // Such a child is then killed and reaped.
    const bool ended =
        llk::test::Eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30000);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the child's clean-up did not end";
    // Separates a child that ended by a signal from one that exited, since the exit status has
    // meaning only for the latter.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's clean-up closed modules of its parent";
}

TEST_F(Lifecycle, RegisteringAndUnregisteringEvents)
{
    ASSERT_EQ(OpenSystem(&system), 0);
    ASSERT_EQ(OpenInterface(system, "eth9", &interface), 0);
    EVENT_HANDLE event = nullptr, twice = nullptr;
    EXPECT_EQ(RegisterEvent(interface, 1002, &event), GC_ERR_NOT_IMPLEMENTED);
    ASSERT_EQ(RegisterEvent(interface, 1001, &event), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(event) >> 56, 7u);
    EXPECT_EQ(RegisterEvent(interface, 1001, &twice), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(DeleteUserEvent(event), GC_ERR_INVALID_HANDLE); // only user events
    // The module refuses 1002 altogether, while 1001 is a known type that is no longer registered,
    // hence the different codes. FakeModule's UnregisterEvent answers 0 for any type, so neither
    // code comes from there.
    EXPECT_EQ(UnregisterEvent(interface, 1002), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(UnregisterEvent(interface, 1001), 0);
    EXPECT_EQ(UnregisterEvent(interface, 1001), GC_ERR_INVALID_ID);
    EXPECT_EQ(FlushEvent(event), GC_ERR_INVALID_HANDLE);
}

TEST_F(Lifecycle, NewBufferEventsHandOutTheSixteenByteRecord)
{
    ASSERT_NO_FATAL_FAILURE(OpenTree());
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(RegisterEvent(stream, EVENT_NEW_BUFFER, &event), 0);
    // What the stream posts for a delivered buffer.
    auto* d = llk::gige::cDescriptor::New(2, 16);
    ASSERT_TRUE(d);
    // Two fields of 8 bytes make the 16 byte record: the buffer handle at offset 0 and the user
    // pointer at offset 8.
    d->AddUInt64(EVENT_DATA_ID, INFO_DATATYPE_PTR, 0x0600000000000042ull);
    d->AddUInt64(EVENT_DATA_VALUE, INFO_DATATYPE_PTR, 0x1234ull);
    {
        // The lock is held while the event found is in use, so it cannot be removed between the
        // lookup and the post.
        std::lock_guard<std::recursive_mutex> lock(Producer::Get().lock);
        FindEvent(event)->mailbox->Post(d);
    }
    uint8_t record[32] = {};
    // Too small: the record stays and the caller learns the 16 bytes it needs.
    size_t size = 15;
    EXPECT_EQ(GetEventData(event, record, &size, 0), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 16u);
    // size goes in as the capacity, 32, and comes back as the bytes written, 16.
    size = sizeof record;
    ASSERT_EQ(GetEventData(event, record, &size, 0), 0);
    EXPECT_EQ(size, 16u);
    uint64_t buffer = 0, user = 0;
    std::memcpy(&buffer, record, 8);
    std::memcpy(&user, record + 8, 8);
    EXPECT_EQ(buffer, 0x0600000000000042ull);
    EXPECT_EQ(user, 0x1234u);

    INFO_DATATYPE type = 0;
    uint64_t value = 0;
    size_t valueSize = sizeof value;
    ASSERT_EQ(GetEventDataInfo(event, record, 16, EVENT_DATA_VALUE, &type, &value, &valueSize), 0);
    EXPECT_EQ(value, 0x1234u);
    // NUMID reads the same first 8 bytes as the buffer handle, here as a number.
    ASSERT_EQ(GetEventDataInfo(event, record, 16, EVENT_DATA_NUMID, &type, &value, &valueSize), 0);
    EXPECT_EQ(value, 0x0600000000000042ull);
    // A record one byte short is a bad parameter, whereas a value buffer of 7 bytes for an 8 byte
    // field is reported as too small.
    EXPECT_EQ(GetEventDataInfo(event, record, 15, EVENT_DATA_ID, &type, &value, &valueSize),
              GC_ERR_INVALID_PARAMETER);
    valueSize = 7;
    EXPECT_EQ(GetEventDataInfo(event, record, 16, EVENT_DATA_ID, &type, &value, &valueSize),
              GC_ERR_BUFFER_TOO_SMALL);
    size_t max = 0, maxSize = sizeof max;
    ASSERT_EQ(GetEventInfo(event, EVENT_SIZE_MAX, &type, &max, &maxSize), 0);
    // The whole record takes 16 bytes, while the largest single value in it, checked next, takes
    // 8.
    EXPECT_EQ(max, 16u);
    ASSERT_EQ(GetEventInfo(event, EVENT_INFO_DATA_SIZE_MAX, &type, &max, &maxSize), 0);
    EXPECT_EQ(max, 8u);
    // The number fired is the module's to answer.
    EXPECT_EQ(GetEventInfo(event, EVENT_NUM_FIRED, &type, &max, &maxSize), 0);
}

// The access rules are applied to what the lookup found before any device
// module is made: a refused open makes nothing and leaves no handle.
TEST_F(Lifecycle, ARefusedOpenMakesNoDevice)
{
    ASSERT_EQ(OpenSystem(&system), 0);
    ASSERT_EQ(OpenInterface(system, "eth9", &interface), 0);
    int made = 0;
    // This maker captures locals of the test, so no device may be opened once the body has ended.
    // TearDown puts the saved makers back.
    Makers().device = [&](pModule*, const tDiscoveredDevice& record, int32_t*) {
        ++made;
        return new FakeModule(record.deviceId, journal);
    };
    deviceStatus = DEVICE_ACCESS_STATUS_READONLY;
    EXPECT_EQ(OpenDevice(interface, "cam", DEVICE_ACCESS_CONTROL, &device), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(made, 0);
    // With status 1000 an exclusive open is refused, but the configuration access below is
    // allowed.
    deviceStatus = 1000;
    EXPECT_EQ(OpenDevice(interface, "cam", DEVICE_ACCESS_EXCLUSIVE, &device), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(made, 0);

    // Allowed: made once, opened with the access the rules chose.
    ASSERT_EQ(OpenDevice(interface, "cam", LORIX_DEVICE_ACCESS_CONFIGURATION, &device), 0);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(journal.lines.back(), "cam open 1000");
}

// A device open in this process is not opened again: neither when it was open
// before the call, nor when another open made it while the call looked the
// device up (with the global lock released).
TEST_F(Lifecycle, ADeviceOpenInThisProcessIsNotOpenedAgain)
{
    ASSERT_EQ(OpenSystem(&system), 0);
    ASSERT_EQ(OpenInterface(system, "eth9", &interface), 0);
    ASSERT_EQ(OpenDevice(interface, "cam", DEVICE_ACCESS_CONTROL, &device), 0);
    DEV_HANDLE second = nullptr;
    EXPECT_EQ(OpenDevice(interface, "cam", DEVICE_ACCESS_CONTROL, &second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(CloseDevice(device), 0);

    // Keeps a copy of the fixture's lookup, which the replacement below still calls for the actual
    // answer.
    const auto find = Makers().find;
    DEV_HANDLE meanwhile = nullptr;
    bool opening = false;
    Makers().find = [&](pModule* parent, const char* id, tDiscoveredDevice* record) {
        // The nested open runs this lookup again, and the flag stops it from nesting further. The
        // inner call finishes and opens the device, then the outer lookup returns and the outer
        // open must notice that the device is now taken.
        if (!opening) {
            opening = true;
            EXPECT_EQ(OpenDevice(interface, "cam", DEVICE_ACCESS_CONTROL, &meanwhile), 0);
        }
        return find(parent, id, record);
    };
    journal.lines.clear();
    EXPECT_EQ(OpenDevice(interface, "cam", DEVICE_ACCESS_CONTROL, &second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(Known(meanwhile));
    // One open line, from the nested call, shows that the outer call did not open a device of its
    // own. The 3 is the control access.
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"cam open 3"}));
}

// A device whose open fails is given up at once: no handle, no record, and
// the next open of the same device makes a new one.
TEST_F(Lifecycle, ADeviceWhoseOpenFailsIsDisposed)
{
    ASSERT_EQ(OpenSystem(&system), 0);
    ASSERT_EQ(OpenInterface(system, "eth9", &interface), 0);
    deviceOpenResult = GC_ERR_ACCESS_DENIED;
    // A non-null start value proves that the failed open writes null to the handle.
    device = reinterpret_cast<void*>(1);
    EXPECT_EQ(OpenDevice(interface, "cam", DEVICE_ACCESS_CONTROL, &device), GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(journal.lines.back(), "cam dispose");
    {
        std::lock_guard<std::recursive_mutex> lock(Producer::Get().lock);
        std::vector<int32_t> roles;
        // Walks the table by index until RecordAt returns null. Only the system and the interface
        // may remain, in the order they were opened.
        for (uint32_t i = 0; auto* r = static_cast<ModuleRecord*>(Producer::Get().modules->RecordAt(i)); ++i)
            roles.push_back(r->role);
        EXPECT_EQ(roles, (std::vector<int32_t>{kRoleSystem, kRoleInterface}));
    }
    // Must be reset before the next open, because the maker copies it into the new module.
    deviceOpenResult = 0;
    EXPECT_EQ(OpenDevice(interface, "cam", DEVICE_ACCESS_CONTROL, &device), 0);
}

// Checks the access rules by themselves, without modules or handles. The configuration flag
// depends on the status: with read-write it becomes control access, with 1000 it stays
// configuration, and with no access it is refused.
TEST(DeviceAccess, OpenFlagsAgainstAccessStatus)
{
    struct Case
    {
        int32_t flags, status, result, access;
    } cases[] = {
        {DEVICE_ACCESS_CONTROL, DEVICE_ACCESS_STATUS_READWRITE, 0, DEVICE_ACCESS_CONTROL},
        {DEVICE_ACCESS_EXCLUSIVE, DEVICE_ACCESS_STATUS_READWRITE, 0, DEVICE_ACCESS_EXCLUSIVE},
        {DEVICE_ACCESS_EXCLUSIVE, DEVICE_ACCESS_STATUS_READONLY, GC_ERR_INVALID_PARAMETER, 0},
        {DEVICE_ACCESS_READONLY, DEVICE_ACCESS_STATUS_READONLY, 0, DEVICE_ACCESS_READONLY},
        {DEVICE_ACCESS_READONLY, DEVICE_ACCESS_STATUS_NOACCESS, GC_ERR_INVALID_PARAMETER, 0},
        {DEVICE_ACCESS_NONE, DEVICE_ACCESS_STATUS_READWRITE, GC_ERR_INVALID_PARAMETER, 0},
        {LORIX_DEVICE_ACCESS_CONFIGURATION, DEVICE_ACCESS_STATUS_READWRITE, 0, DEVICE_ACCESS_CONTROL},
        {LORIX_DEVICE_ACCESS_CONFIGURATION, 1000, 0, LORIX_DEVICE_ACCESS_CONFIGURATION},
        {LORIX_DEVICE_ACCESS_CONFIGURATION, DEVICE_ACCESS_STATUS_NOACCESS, GC_ERR_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        int32_t access = 0;
        EXPECT_EQ(DeviceAccess(c.flags, c.status, &access), c.result) << c.flags << " " << c.status;
        // The access is compared only for allowed opens. The 0 in the refused rows is a filler and
        // is not checked.
        if (c.result == 0) {
            EXPECT_EQ(access, c.access) << c.flags << " " << c.status;
        }
    }
}

} // namespace
