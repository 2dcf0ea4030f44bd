// The supervisor and transport-layer modules: discovery notification levels, camera state
// changes as discovery events, the supervisor's scheduler and event features over its pseudo
// port, the transport layer's own features, bounded waits, and start-up with the test producer,
// each start-up in a process of its own.
#include "ActorFeatureData.h"
#include "Aggregate.h"
#include "ApiState.h"
#include "BoundedPoll.h"
#include "DiscoveryNotification.h"
#include "GenericRequest.h"
#include "Global.h"
#include "Helper.h"
#include "InterfaceModule.h"
#include "LrxC.h"
#include "OwnProcess.h"
#include "RequestIds.h"
#include "SupervisorModule.h"
#include "SystemModule.h"
#include "TestFiles.h"
#include "llk/AutoreleasePool.h"
#include "llk/Dictionary.h"
#include "llk/ObjectList.h"
#include "llk/Runtime.h"
#include "llk/String.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lrx;

// One change of a camera's state and the event expected from it. The type counts only when
// reported is true.
struct tCameraCase
{
    uint8_t previous;
    uint8_t current;
    bool reported;
    uint32_t type;
};

TEST(DiscoveryEvents, CameraStateChangesGiveTheirEventTypes)
{
    const tCameraCase cases[] = {
        {4, 1, true, kCameraDetected}, // appeared: Detected, not Reachable
        {4, 5, true, kCameraDetected},
        {1, 4, true, kCameraMissing},
        {1, 5, true, kCameraUnreachable}, // read-write to busy
        {2, 3, false, 0},                 // both unreachable
        {5, 1, true, kCameraReachable},
        {0, 1, true, kCameraReachable}, // unknown before: the new state's type
        {0, 9, false, 0},
        {1, 0, true, kCameraUnknown},
    };
    for (const tCameraCase& c : cases) {
        // 99 is none of the expected types, so a reported change that leaves the output untouched
        // fails the comparison.
        uint32_t type = 99;
        EXPECT_EQ(CameraDiscoveryType(c.previous, c.current, &type), c.reported)
            << int(c.previous) << "->" << int(c.current);
        if (c.reported) {
            EXPECT_EQ(type, c.type) << int(c.previous) << "->" << int(c.current);
        }
    }
}

TEST(DiscoveryEvents, EventDataIsTypeLengthAndText)
{
    const std::string data = DiscoveryEventData(1, "ab");
    // Type 1 and the length take four bytes each, lowest byte first. The length is 3 because it
    // counts the terminator of "ab", so the data has 4 + 4 + 3 = 11 bytes. The size is passed
    // explicitly because the literal contains zero bytes, where a plain C string would end.
    EXPECT_EQ(data, std::string("\x01\0\0\0\x03\0\0\0ab\0", 11));
}

// One run of PollUntilDone against a question whose answers are scripted by the number of the ask,
// counted from 1.
struct tPollCase
{
    const char* what;
    int doneAt; // the question answers done from this ask on (0: never)
    int failAt; // the question fails with 9 at this ask (0: never)
    uint32_t limitMs;
    int32_t code;
    int asks; // 0: as many as fit in the limit, more than one
};

// A poll sleeps between its questions and ends at its limit, at a failing question or when done.
// Lower bounds of time decide it, which a loaded machine only makes longer, and a second ask within
// a limit a hundred times the sleep.
TEST(BoundedPoll, AsksUntilDoneFailedOrOutOfTime)
{
    using tClock = std::chrono::steady_clock;
    const uint32_t pollMs = 10;
    const tPollCase cases[] = {
        // A limit no machine reaches in three asks.
        {"done at the third ask", 3, 0, 600000, 0, 3},
        {"a failing question ends it", 0, 2, 600000, 9, 2},
        {"never done", 0, 0, 1000, kPollTimedOut, 0},
    };
    for (const tPollCase& c : cases) {
        std::vector<tClock::time_point> asked;
        const tClock::time_point start = tClock::now();
        const int32_t code = PollUntilDone(
            [&](bool* done) {
                // The time is taken on entry to the question, so the gap between two entries
                // contains the whole sleep between them.
                asked.push_back(tClock::now());
                const int asks = int(asked.size());
                if (asks == c.failAt)
                    return 9;
                *done = c.doneAt != 0 && asks >= c.doneAt;
                return 0;
            },
            pollMs, c.limitMs);
        const tClock::time_point end = tClock::now();
        EXPECT_EQ(code, c.code) << c.what;
        if (c.asks != 0) {
            EXPECT_EQ(int(asked.size()), c.asks) << c.what;
        } else {
            // With a limit of 1000 ms and a sleep of 10 ms the number of asks depends on the
            // machine's load, so only a second ask is required.
            EXPECT_GE(asked.size(), 2u) << c.what << ": asked once only";
        }
        // The loop below starts at 1 and would pass without comparing anything if the question had
        // never been asked.
        ASSERT_FALSE(asked.empty()) << c.what;
        for (size_t i = 1; i < asked.size(); ++i) {
            EXPECT_GE(asked[i] - asked[i - 1], std::chrono::milliseconds(pollMs))
                << c.what << ": ask " << i + 1 << " came without the sleep";
        }
        if (c.code == kPollTimedOut) {
            EXPECT_GE(end - start, std::chrono::milliseconds(c.limitMs)) << c.what << ": gave up before its limit";
        }
    }
}

// Takes the place of the producer-side switch: it records each call and answers with a code the
// test can change between calls. The function from Switch holds a pointer to this object, so the
// log must outlive the notification that uses it; the tests declare it first for that reason.
struct tSwitchLog
{
    std::vector<bool> calls;
    int32_t answer = 0;
    cDiscoveryNotification::tSwitch Switch()
    {
        return [this](bool on) {
            calls.push_back(on);
            return answer;
        };
    }
};

// What is active follows from two things: the requested level and whether a callback is
// registered. Callbacks are counted, so the switch is called when the count goes from 0 to 1 and
// from 1 to 0, and not in between. A removal with none left must not take the count below zero, or
// the next callback would not switch on.
TEST(DiscoveryNotification, OnlyTheFirstCallbackSwitchesOnAndTheLastOff)
{
    tSwitchLog log;
    cDiscoveryNotification n("01", log.Switch());
    EXPECT_EQ(n.SetRequested(kNotifyOff), 0);
    EXPECT_EQ(n.SetRequested(kNotifyOn), 0);
    EXPECT_TRUE(log.calls.empty()) << "no callback yet: the producer side stays off";
    n.CallbackAdded();
    n.CallbackAdded();
    EXPECT_EQ(log.calls, std::vector<bool>{true});
    EXPECT_EQ(n.Active(), kNotifyOn);
    n.CallbackRemoved();
    EXPECT_EQ(log.calls.size(), 1u);
    n.CallbackRemoved();
    n.CallbackRemoved(); // none left: nothing happens
    EXPECT_EQ(log.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(n.Active(), kNotifyOff);
    // 3 is no notification level and is refused with 15.
    EXPECT_EQ(n.SetRequested(3), 15);
}

// The first TakeEvent uses up the single event: it reports a change, sets the requested level to
// Off and switches the producer side off although the callback is still registered. That is why
// the second call answers false and the log shows one on and one off.
TEST(DiscoveryNotification, OnceDeliversOneEventThenReadsOff)
{
    tSwitchLog log;
    cDiscoveryNotification n("00", log.Switch());
    EXPECT_EQ(n.SetRequested(kNotifyOnce), 0);
    n.CallbackAdded();
    bool changed = false;
    EXPECT_TRUE(n.TakeEvent(&changed));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(n.TakeEvent(&changed));
    EXPECT_EQ(n.Requested(), kNotifyOff);
    EXPECT_EQ(log.calls, (std::vector<bool>{true, false}));
}

// A switch that answers a failure leaves the active level at Off even though a callback was added.
// No event can be taken afterwards, so a discovery message that arrives in that state is not
// delivered.
TEST(DiscoveryNotification, AFailingSwitchChangesNothing)
{
    tSwitchLog log;
    log.answer = 2;
    cDiscoveryNotification n("00", log.Switch());
    n.CallbackAdded();
    EXPECT_EQ(n.Active(), kNotifyOff);
    log.answer = 0;
    EXPECT_EQ(n.SetRequested(kNotifyOff), 0); // callback level still 0: nothing to switch
    EXPECT_EQ(n.Requested(), kNotifyOff);
    log.answer = 2;
    bool changed = false;
    EXPECT_FALSE(n.TakeEvent(&changed));
}

using test::InOwnProcess;

// Gives each test a directory with its own copy of the producer and a configuration that activates
// any vendor type. The start-up argument in list joins the two paths with a colon, the
// configuration first. Tests that need other settings or producers rewrite these before they start
// the library.
class Modules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::testing::FLAGS_gtest_death_test_style = "fast";
        fs::copy_file(std::string(TP_DIR) + "/TestProducerU3V.cti", dir / "TestProducerU3V.cti");
        configuration = dir / "LrxC.xml";
        test::WriteText(
            configuration,
            "<Settings><TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading></Settings>");
        list = configuration + ":" + (dir / "TestProducerU3V.cti");
    }
    test::TempDir dir;
    std::string configuration;
    std::string list;
};

// The transport-layer module's handle, or 0.
LrxHandle SystemHandle()
{
    // The list made below belongs to this pool and lets go of its objects with it, so the function
    // leaves no reference to the module behind.
    llk::cAutoreleasePool pool;
    llk::cObjectList* systems = llk::cObjectList::New(4, true);
    // Exactly one module is required. With none, as after a shutdown, or with two producers
    // loaded, the answer is 0. GetGlobal is checked first because this is also called while the
    // library is not running.
    if (!GetGlobal() || !systems || GetGlobal()->ListByClass(kClassSystemProxy, systems) != 0 ||
        systems->Count() != 1)
        return 0;
    return static_cast<pRegistrant*>(systems->ObjectAt(0))->Handle();
}

// The serial counters outlive a shutdown, so the second start-up gives its transport layer serial
// 2 instead of 1. A handle kept from before the shutdown therefore cannot name a new module by
// accident.
TEST_F(Modules, HandleSerialsContinueAfterShutdownAndRestart)
{
    // The body runs in the child process and its return value is the verdict: 0 passes, and each
    // other number names the step that failed.
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        const LrxHandle first = SystemHandle();
        pRegistrant* supervisor = GetGlobal()->GetByHandle(LRXC_SUPERVISOR_HANDLE);
        if (!supervisor || supervisor->ClassCode() != kClassSupervisorProxy)
            return 2;
        // GetByHandle hands out a reference that the caller has to give back, here before the
        // shutdown.
        supervisor->Release();
        LrxShutdown();
        if (SystemHandle() != 0 || LrxStartup(list.c_str()) != 0)
            return 3;
        const LrxHandle second = SystemHandle();
        LrxShutdown();
        // The version is asked for after the shutdown, so this also shows that the query needs no
        // running library.
        LrxVersionInfo version{};
        if (LrxVersionQuery(&version, sizeof version) != 0 || version.major != 1 || version.minor != 0 ||
            version.patch != 2)
            return 4;
        return first == MakeHandle(kKindTransportLayer, 1) && second == MakeHandle(kKindTransportLayer, 2)
                   ? 0
                   : 5;
    });
}

TEST_F(Modules, TransportLayerInformationIsReadOnce)
{
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        auto* system = static_cast<cSystemProxy*>(GetGlobal()->GetByHandle(SystemHandle()));
        LrxTransportLayerInfo a{}, b{};
        // The pointers are compared and not the texts: equal addresses show that the second call
        // answered from the same stored record and did not read the producer again.
        const bool same = system && system->Info(&a) == 0 && system->Info(&b) == 0 && a.idString &&
                          a.idString == b.idString && a.transportLayerHandle == system->Handle() &&
                          a.path == b.path;
        bool done = false;
        const bool enumerated = system && system->FirstEnumerationDone(&done) == 0 && done;
        // Switching polling on when it is already on answers 17, so a caller can tell that it was
        // not the one who started it.
        const bool pollingTwice =
            system && system->SetInterfacePolling(true) == 0 && system->SetInterfacePolling(true) == 17;
        if (system)
            system->Release();
        LrxShutdown();
        return same && enumerated && pollingTwice ? 0 : 2;
    });
}

namespace modules_test {

// Holds each of a group of threads until all of them have arrived.
class tRendezvous
{
public:
    // The count is never set back, so an object serves for one meeting only. The test below makes
    // a new pair for each round for this reason.
    explicit tRendezvous(int parties) : mWaiting(parties) {}

    // Waits for the other parties, within a generous bound (past it the thread goes on alone and
    // the test only overlaps less).
    void ArriveAndWait()
    {
        // The last party brings the count to 0 and wakes the others. It passes its own wait at
        // once, because the condition is tested before sleeping, and so does a thread that arrives
        // after the meeting is complete.
        std::unique_lock<std::mutex> lock(mMutex);
        if (--mWaiting == 0)
            mArrived.notify_all();
        mArrived.wait_for(lock, std::chrono::seconds(30), [&] { return mWaiting <= 0; });
    }

private:
    std::mutex mMutex; // protects: mWaiting
    std::condition_variable mArrived;
    int mWaiting;
};

} // namespace modules_test

// Threads asking at once all get the one cached record, and the thread sanitizer sees any access
// to the cache its lock does not order. Each round starts the library afresh so that its threads
// race to fill an empty cache. A thread stays until every thread has asked: what a finished
// thread lets go of would order its access before the next thread's and hide the race.
TEST_F(Modules, TransportLayerInformationIsReadOnceAcrossThreads)
{
    InOwnProcess([&] {
        constexpr int kRounds = 4;
        constexpr int kThreads = 4;
        for (int round = 0; round < kRounds; ++round) {
            if (LrxStartup(list.c_str()) != 0)
                return 1;
            // One reference is shared by the threads of the round. It is given back after the
            // joins, so the module cannot end while a thread is still asking.
            auto* system = static_cast<cSystemProxy*>(GetGlobal()->GetByHandle(SystemHandle()));
            if (!system)
                return 2;
            modules_test::tRendezvous start(kThreads);
            modules_test::tRendezvous asked(kThreads);
            LrxTransportLayerInfo seen[kThreads] = {};
            int32_t codes[kThreads] = {};
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([&, i] {
                    // Pools belong to a thread, so each one needs its own for the objects made
                    // during the call.
                    llk::cAutoreleasePool pool;
                    start.ArriveAndWait();
                    // Each thread writes only its own element of codes and seen, and the main
                    // thread reads them after the joins, so these arrays need no lock.
                    codes[i] = system->Info(&seen[i]);
                    asked.ArriveAndWait();
                });
            for (std::thread& t : threads)
                t.join();
            int result = 0;
            // Comparing idString addresses with the first thread's shows that the threads got one
            // record. If two threads had each filled the cache, the addresses could differ
            // although the texts were equal.
            for (int i = 0; i < kThreads; ++i)
                if (codes[i] != 0 || !seen[i].idString || seen[i].idString != seen[0].idString ||
                    seen[i].transportLayerHandle != system->Handle())
                    result = 4;
            system->Release();
            LrxShutdown();
            if (result != 0)
                return result;
        }
        return 0;
    });
}

// What the supervisor hands to its feature data.
struct tDelivered
{
    // Protects events. The count is atomic so that WaitForCount can poll it without the lock, and
    // it is raised after the entry is added, so a count of 2 means that two entries are there.
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> events; // event id, data
    std::atomic<int> count{0};
};

// Runs the body on the supervisor's actor and returns its code, which lets a test reach actor
// state that the proxy does not offer. The runner and the body live in this stack frame, so it
// depends on SendGenericRequest returning only after Execute has run.
int32_t OnSupervisor(cSupervisorProxy* proxy, std::function<int32_t(cSupervisorActor*)> body)
{
    class cRunner : public GenericRequestBase
    {
    public:
        explicit cRunner(std::function<int32_t(cSupervisorActor*)>* f) : mBody(f) {}
        tOutcome Execute(pActor* actor) override
        {
            // An actor of another class gives 12 instead of a call through a wrong pointer.
            auto* supervisor = dynamic_cast<cSupervisorActor*>(actor);
            return {supervisor ? (*mBody)(supervisor) : 12, false};
        }
        std::function<int32_t(cSupervisorActor*)>* mBody;
    } runner(&body);
    return proxy->SendGenericRequest(Request::kSupervisorGenericUid, &runner);
}

// Waits at most about two seconds, 200 rounds of 10 ms. The count is read once more at the end, so
// an event that arrives during the last sleep still counts.
bool WaitForCount(const std::atomic<int>& count, int wanted)
{
    for (int i = 0; i < 200 && count.load() < wanted; ++i)
        llk::Sleep(10);
    return count.load() >= wanted;
}

// Posts the kind of message an interface or camera module would send, so the supervisor can be
// tested without a real change. For an interface, a is the single data byte and b is not used; for
// a camera, a is the previous state and b the current one.
void PostDiscovery(cSupervisorProxy* proxy, int32_t type, const char* text, uint8_t a, uint8_t b)
{
    llk::cAutoreleasePool pool;
    llk::cMessage* message = llk::cMessage::New(8, 0.0f);
    message->SetType(type);
    // The camera message carries only the address of this text, which is read after the function
    // has returned. A string that belonged to the pool above would be gone by then, so it is
    // interned.
    llk::cString* id = GetGlobal()->Intern(text);
    if (type == kInterfaceDiscoveryMessage) {
        message->SetObject("duid", id);
        message->SetData("data", &a, 1);
    } else {
        // The bytes are copied as they lie in memory, so the order and types of these members must
        // match what the supervisor reads: a text pointer followed by the two state bytes.
        struct
        {
            const char* id;
            uint8_t previous;
            uint8_t current;
        } change{id->Text(), a, b};
        message->SetData("data", &change, sizeof change);
    }
    proxy->PostMessage(message, 0);
}

// Follows a discovery message from the supervisor's queue to the feature hooks. Each check sets
// its own bit in result, so the exit code names the steps that failed, and later steps still run
// after a failure.
TEST_F(Modules, DiscoveryEventsReachTheFeatureDataOnlyWithACallback)
{
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        auto* proxy = static_cast<cSupervisorProxy*>(GetGlobal()->GetByHandle(LRXC_SUPERVISOR_HANDLE));
        tDelivered delivered;
        // The hooks take the place of the real feature data: registering and unregistering simply
        // succeed, and deliverEvent records what the supervisor would have passed on.
        tSupervisorFeatureHooks hooks;
        hooks.registerCallback = [](const char*, LrxInvalidationCallback, void*) { return 0; };
        hooks.unregisterCallback = [](const char*, LrxInvalidationCallback) { return 0; };
        hooks.deliverEvent = [&](const char* eventId, const std::string& data) {
            std::lock_guard<std::mutex> guard(delivered.lock);
            delivered.events.emplace_back(eventId, data);
            ++delivered.count;
        };
        int result = OnSupervisor(proxy, [&](cSupervisorActor* a) { return a->SetFeatureHooks(hooks); });

        // Without a callback on the event feature nothing is delivered.
        PostDiscovery(proxy, kCameraDiscoveryMessage, "3:cam", 4, 1);
        // There is no event to wait for when nothing may arrive, so a fixed pause gives a wrong
        // delivery time to show.
        llk::Sleep(100);
        if (delivered.count.load() != 0)
            result |= 2;
        result |= OnSupervisor(proxy, [](cSupervisorActor* a) {
            // The callback pointer may be null here because the hook accepts anything; the
            // successful registration alone switches discovery on. The interface side must stay
            // off, which shows that the two events are switched separately.
            return a->RegisterInvalidationCallback("EventCameraDiscovery", nullptr, nullptr) == 0 &&
                           a->CameraDiscovery().Active() == kNotifyOn &&
                           a->InterfaceDiscovery().Active() == kNotifyOff
                       ? 0
                       : 4;
        });
        PostDiscovery(proxy, kCameraDiscoveryMessage, "3:cam", 4, 1);
        PostDiscovery(proxy, kCameraDiscoveryMessage, "3:cam", 2, 3); // dropped
        PostDiscovery(proxy, kCameraDiscoveryMessage, "3:cam", 1, 4);
        // Three changes were posted, but the one from 2 to 3 moves between two unreachable states
        // and gives no event, so two deliveries are expected.
        if (!WaitForCount(delivered.count, 2))
            result |= 8;
        {
            std::lock_guard<std::mutex> guard(delivered.lock);
            if (delivered.events.size() != 2 ||
                delivered.events[0].second != DiscoveryEventData(kCameraDetected, "3:cam") ||
                delivered.events[1].second != DiscoveryEventData(kCameraMissing, "3:cam") ||
                delivered.events[0].first != "01")
                result |= 16;
        }

        // Once: two interfaces appearing give one event, then EventNotification reads Off.
        result |= OnSupervisor(proxy, [](cSupervisorActor* a) {
            cDiscoveryNotification& n = a->InterfaceDiscovery();
            a->RegisterInvalidationCallback("EventInterfaceDiscovery", nullptr, nullptr);
            return n.SetRequested(kNotifyOnce) == 0 && n.Active() == kNotifyOnce ? 0 : 32;
        });
        PostDiscovery(proxy, kInterfaceDiscoveryMessage, "if1", 1, 0);
        PostDiscovery(proxy, kInterfaceDiscoveryMessage, "if2", 1, 0);
        // The third delivery is the first interface event, after the two camera events. The pause
        // that follows gives the second interface time to be delivered by mistake, which the final
        // count of 3 would reveal.
        WaitForCount(delivered.count, 3);
        llk::Sleep(100);
        result |= OnSupervisor(proxy, [](cSupervisorActor* a) {
            return a->InterfaceDiscovery().Requested() == kNotifyOff ? 0 : 64;
        });
        if (delivered.count.load() != 3)
            result |= 128;
        // The reference from GetByHandle goes back before the library is shut down.
        proxy->Release();
        LrxShutdown();
        return result;
    });
}

} // namespace

namespace {

// A producer whose transport-layer module cannot be made is left out, and the answer does not
// depend on where it stands: named in the argument (required) it gives -37 in either order; found
// in a directory beside a good one, start-up succeeds.
TEST_F(Modules, AProducerWhoseSystemModuleFailsIsSkipped)
{
    // Both producers go into a subdirectory, so that the directory search below finds these two
    // and not the copy that SetUp placed in the parent directory.
    fs::create_directories(dir / "both");
    fs::copy_file(std::string(TP_DIR) + "/TestProducerNoVendor.cti", dir / "both/TestProducerNoVendor.cti");
    fs::copy_file(std::string(TP_DIR) + "/TestProducerU3V.cti", dir / "both/TestProducerU3V.cti");
    const std::string broken = dir / "both/TestProducerNoVendor.cti";
    const std::string good = dir / "both/TestProducerU3V.cti";
    for (const std::string& order :
         {configuration + ":" + broken + ":" + good, configuration + ":" + good + ":" + broken}) {
        // The good producer does not rescue the start-up in either order, because a producer named
        // in the argument is required. Each order gets its own process, so no state is left from
        // the first.
        InOwnProcess([&] { return LrxStartup(order.c_str()) == LrxErrorTlNotLoaded ? 0 : 1; });
    }
    // The slash binds tighter than the plus, so the directory path is built first and then
    // appended. An entry that is a directory is searched for producers, and one that fails there
    // is passed over.
    const std::string directory = configuration + ":" + dir / "both";
    InOwnProcess([&] {
        const int32_t started = LrxStartup(directory.c_str());
        // SystemHandle is non-zero only for exactly one module, so this also shows that the
        // failing producer left none behind.
        const LrxHandle system = SystemHandle();
        LrxShutdown();
        return started == 0 && system != 0 ? 0 : 1;
    });
    // With no usable producer left the code is a different one: no transport layers at all,
    // instead of one that could not be loaded.
    const std::string onlyBroken = configuration + ":" + dir / "both/TestProducerNoVendor.cti";
    InOwnProcess([&] { return LrxStartup(onlyBroken.c_str()) == LrxErrorNoTransportLayers ? 0 : 1; });
}

} // namespace

namespace {

// Two producers, so that the scheduler features have two entries to select.
class SupervisorFeatures : public Modules
{
protected:
    void SetUp() override
    {
        // The base class must run first, since it makes the configuration and the first producer's
        // copy. The list is then replaced by one that names both producers; their order there
        // gives the positions 0 and 1 that the scheduler features select by.
        Modules::SetUp();
        fs::copy_file(std::string(TP_DIR) + "/TestProducerNorvane.cti", dir / "TestProducerNorvane.cti");
        first = dir / "TestProducerU3V.cti";
        second = dir / "TestProducerNorvane.cti";
        list = configuration + ":" + first + ":" + second;
    }
    std::string first;
    std::string second;
};

// The pointer stays owned by the actor's feature data, so it is used inside a request on that
// actor and not kept. It is null when the actor has no feature data.
IFeatures* FeaturesOf(cSupervisorActor* actor)
{
    return actor->FeatureData() ? actor->FeatureData()->features.get() : nullptr;
}

// A failed read gives a text that no test expects, so it shows up as a mismatch and needs no
// separate check. The size goes in as the room in the buffer.
std::string StringFeature(IFeatures* features, const char* name)
{
    char text[512] = {};
    uint32_t size = sizeof text;
    return features->StringGet(name, text, &size) == 0 ? std::string(text) : std::string("<failed>");
}

// The entry's text is copied into a string, so the result does not depend on how long the feature
// keeps its pointer valid.
std::string EnumFeature(IFeatures* features, const char* name)
{
    const char* entry = nullptr;
    return features->EnumGet(name, &entry) == 0 && entry ? std::string(entry) : std::string("<failed>");
}

// The scheduler settings of the transport layer at the registry position, read past the
// supervisor.
llk::tSchedulerSettings SchedulerOf(uint32_t index)
{
    llk::cAutoreleasePool pool;
    // Returned with its default values when there is no module at the index, so a caller sees a
    // mismatch rather than an error.
    llk::tSchedulerSettings settings;
    llk::cObjectList* systems = llk::cObjectList::New(4, true);
    if (systems && GetGlobal()->ListByClass(kClassSystemProxy, systems) == 0 && index < systems->Count()) {
        auto* system = static_cast<cSystemProxy*>(systems->ObjectAt(index));
        // The settings come from the helper of the aggregate that hosts the module, the place
        // where the scheduler really runs. A feature that merely remembered a written value would
        // not pass a comparison with this.
        static_cast<cAggregate*>(system->Host())->Helper()->GetSchedulerConcurrency(&settings);
    }
    return settings;
}

// Runs the features inside one request on the supervisor and then compares the schedulers
// themselves from outside. The selection is shared state: every scheduler feature refers to the
// selected transport layer, so the order of the steps matters.
TEST_F(SupervisorFeatures, SchedulerFeaturesSelectAndSetEachTransportLayer)
{
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        auto* proxy = static_cast<cSupervisorProxy*>(GetGlobal()->GetByHandle(LRXC_SUPERVISOR_HANDLE));
        int result = OnSupervisor(proxy, [&](cSupervisorActor* a) {
            IFeatures* f = FeaturesOf(a);
            int64_t count = 0, selected = -1, objects = 0;
            double elapsed = 0.0;
            if (!f || f->IntGet("TLSchedulerCount", &count) != 0 || count != 2 ||
                StringFeature(f, "TLSchedulerPath") != first)
                return 2;
            // Writing the path selects the transport layer that has it and changes no path: after
            // writing the second one, the selector reads 1.
            if (f->StringSet("TLSchedulerPath", second.c_str()) != 0 ||
                f->IntGet("TLSchedulerSelector", &selected) != 0 || selected != 1 ||
                StringFeature(f, "TLSchedulerPath") != second)
                return 4;
            // A path no transport layer has, and a selector at the count, leave the selection.
            const std::string unknown = dir / "Unknown.cti";
            if (f->StringSet("TLSchedulerPath", unknown.c_str()) == 0 ||
                f->IntSet("TLSchedulerSelector", 2) == 0 ||
                f->IntGet("TLSchedulerSelector", &selected) != 0 || selected != 1)
                return 8;
            // The selection goes back to 0 before the writes, so maximum 3 and stride 7 must land
            // in the first scheduler and leave the second alone.
            if (f->IntSet("TLSchedulerSelector", 0) != 0 || f->IntSet("TLSchedulerConcurrencyMax", 3) != 0 ||
                f->IntSet("TLSchedulerStride", 7) != 0)
                return 16;
            if (f->IntGet("TLSchedulerStatObjects", &objects) != 0 || objects < 1 ||
                f->FloatGet("Elapsed", &elapsed) != 0 || elapsed <= 0.0)
                return 32;
            return 0;
        });
        const llk::tSchedulerSettings firstScheduler = SchedulerOf(0);
        const llk::tSchedulerSettings secondScheduler = SchedulerOf(1);
        // For the second scheduler it is enough that the maximum is not 3, since its own default
        // is not known here.
        if (firstScheduler.maximum != 3 || firstScheduler.stride != 7 || secondScheduler.maximum == 3)
            result |= 64;
        proxy->Release();
        LrxShutdown();
        return result;
    });
}

// A bound is refused when it would cross the other one, so that every write that succeeds reads
// back as written and the scheduler runs with what the features read.
TEST_F(SupervisorFeatures, ConcurrencyBoundsThatWouldCrossAreRefused)
{
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        const LrxHandle h = LRXC_SUPERVISOR_HANDLE;
        int64_t minimum = -1, maximum = -1;
        // The steps below rest on a starting maximum of 6 and a minimum not above it. The minimum
        // itself is read and carried into the table, as the test does not fix it.
        if (LrxFeatureIntSet(h, "TLSchedulerSelector", 0) != 0 ||
            LrxFeatureIntGet(h, "TLSchedulerConcurrencyMin", &minimum) != 0 ||
            LrxFeatureIntGet(h, "TLSchedulerConcurrencyMax", &maximum) != 0 || minimum > 6 || maximum != 6)
            return 2;
        // The rows copy the minimum read above when the table is made, so the loop may overwrite
        // minimum and maximum without changing what is expected. Each row starts from the state
        // the previous one left: 8 is refused as minimum while the maximum is 6 and accepted once
        // it is 12. Equal bounds are allowed, as 12..12 and 3..3 show.
        const struct
        {
            const char* feature;
            int64_t value;
            int32_t code;
            int64_t minimum, maximum; // what reads back afterwards
        } steps[] = {
            {"TLSchedulerConcurrencyMin", 8, LrxErrorInvalidValue, minimum, 6}, // above the maximum
            {"TLSchedulerConcurrencyMax", 12, 0, minimum, 12},
            {"TLSchedulerConcurrencyMin", 8, 0, 8, 12},
            {"TLSchedulerConcurrencyMax", 4, LrxErrorInvalidValue, 8, 12}, // below the minimum
            {"TLSchedulerConcurrencyMin", 12, 0, 12, 12},
            {"TLSchedulerConcurrencyMax", 11, LrxErrorInvalidValue, 12, 12},
            {"TLSchedulerConcurrencyMin", 3, 0, 3, 12},
            {"TLSchedulerConcurrencyMax", 3, 0, 3, 3},
        };
        // Exit codes start at 11 for the first row and reach 18 for the last, which keeps them
        // apart from 1, 2 and 50.
        int step = 10;
        for (const auto& s : steps) {
            ++step;
            const int32_t code = LrxFeatureIntSet(h, s.feature, s.value);
            if (LrxFeatureIntGet(h, "TLSchedulerConcurrencyMin", &minimum) != 0 ||
                LrxFeatureIntGet(h, "TLSchedulerConcurrencyMax", &maximum) != 0)
                return step;
            // Read from the scheduler itself on each step, so a refused write must leave both the
            // features and the running scheduler as they were.
            const llk::tSchedulerSettings scheduler = SchedulerOf(0);
            if (code != s.code || minimum != s.minimum || maximum != s.maximum ||
                scheduler.minimum != s.minimum || scheduler.maximum != s.maximum) {
                std::fprintf(stderr, "step %d: %s %lld answered %d; features %lld..%lld, scheduler %u..%u\n",
                             step, s.feature, static_cast<long long>(s.value), code,
                             static_cast<long long>(minimum), static_cast<long long>(maximum),
                             scheduler.minimum, scheduler.maximum);
                return step;
            }
        }
        // The supervisor's other range refusal reaches the application the same way.
        const int32_t path = LrxFeatureStringSet(h, "TLSchedulerPath", "x");
        LrxShutdown();
        return path == LrxErrorInvalidValue ? 0 : 50;
    });
}

// One access to the supervisor's register space and the code it must answer. The length of bytes
// sets the length of the access for reads as well.
struct tPortCase
{
    const char* what;
    bool write;
    uint64_t address;
    std::vector<uint8_t> bytes; // written, or as many read
    int32_t code;
};

TEST_F(SupervisorFeatures, PseudoPortRegistersAnswerByRange)
{
    // The rows run in order on one port and share its state. The accepted selector write of 1 is
    // needed later: it makes the second scheduler the one that the three-register read at the end
    // refers to.
    const tPortCase cases[] = {
        {"elapsed is read-only", true, 0x0, std::vector<uint8_t>(8), -6},
        {"reserved reads 0", false, 0x8, std::vector<uint8_t>(4), 0},
        {"reserved is read-only", true, 0x8, {0, 0, 0, 0}, -6},
        {"statistics are read-only", true, 0x124, {1, 0, 0, 0}, -6},
        {"count is read-only", true, 0x13C, {1, 0, 0, 0}, -6},
        {"selector at the count", true, 0x138, {2, 0, 0, 0}, -11},
        {"selector below it", true, 0x138, {1, 0, 0, 0}, 0},
        {"event selector in two parts", false, 0xF000, std::vector<uint8_t>(2), 12},
        {"no such event", true, 0xF000, {2, 0, 0, 0}, 15},
        {"no such notification level", true, 0xF004, {3, 0, 0, 0}, 15},
        {"between the ranges", false, 0x200, std::vector<uint8_t>(4), 12},
        {"past the last range", false, 0xF008, std::vector<uint8_t>(4), 21},
        {"path into a short buffer", false, 0x144, std::vector<uint8_t>(2), 18},
        {"path without its end", true, 0x144, {'a', 'b'}, -11},
    };
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        auto* proxy = static_cast<cSupervisorProxy*>(GetGlobal()->GetByHandle(LRXC_SUPERVISOR_HANDLE));
        int result = OnSupervisor(proxy, [&](cSupervisorActor* a) {
            int failures = 0;
            for (const tPortCase& c : cases) {
                // A copy, because a read writes into the buffer and the table is constant.
                std::vector<uint8_t> bytes = c.bytes;
                size_t done = 0;
                const int32_t code = c.write ? a->Write(0, c.address, bytes.size(), bytes.data(), &done)
                                             : a->Read(0, c.address, bytes.size(), bytes.data(), &done);
                if (code != c.code) {
                    std::fprintf(stderr, "%s: %d\n", c.what, code);
                    ++failures;
                }
            }
            // One read across the three concurrency ranges gives minimum, maximum and stride of
            // the selected (second) scheduler, in range order.
            uint32_t values[3] = {};
            size_t done = 0;
            // The 12 bytes from 0x118 cover three registers of four bytes: the minimum at 0x118,
            // the maximum at 0x11C and the stride at 0x120. The read must report all 12 as done,
            // so it may not stop at the end of the first range.
            if (a->Read(0, 0x118, sizeof values, values, &done) != 0 || done != sizeof values)
                ++failures;
            const llk::tSchedulerSettings expected = SchedulerOf(1);
            if (values[0] != expected.minimum || values[1] != expected.maximum ||
                values[2] != expected.stride)
                ++failures;
            // The number of failed accesses becomes the result, and the name of each failing row
            // is printed above.
            return failures;
        });
        proxy->Release();
        LrxShutdown();
        return result;
    });
}

// Application callbacks on the discovery event features, through the supervisor's own feature
// data: only a callback switches discovery on; the event features read the last event.
std::atomic<int> gCameraCalls{0};
std::atomic<int> gInterfaceCalls{0};

// Counts a call under the feature that caused it; any name other than the camera event goes to the
// interface counter. The counters are atomic because the callbacks come from the library while the
// test polls them.
void CountCall(LrxHandle, const char* name, void*)
{
    (std::strcmp(name, "EventCameraDiscovery") == 0 ? gCameraCalls : gInterfaceCalls)++;
}

// Uses the supervisor's real feature data, not the hooks of the earlier test, so the chain runs
// from the posted message through the event features to an application callback. The exit code
// again collects one bit per failed step.
TEST_F(Modules, DiscoveryEventsReachTheApplicationThroughTheEventFeatures)
{
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        auto* proxy = static_cast<cSupervisorProxy*>(GetGlobal()->GetByHandle(LRXC_SUPERVISOR_HANDLE));
        int result = OnSupervisor(proxy, [](cSupervisorActor* a) {
            IFeatures* f = FeaturesOf(a);
            // The notification feature reads On from the start while the active level is still
            // Off, since no callback is registered yet.
            if (!f || EnumFeature(f, "EventNotification") != "On" ||
                a->CameraDiscovery().Active() != kNotifyOff)
                return 2;
            if (a->RegisterInvalidationCallback("EventCameraDiscovery", &CountCall, nullptr) != 0 ||
                a->CameraDiscovery().Active() != kNotifyOn || a->InterfaceDiscovery().Active() != kNotifyOff)
                return 4;
            return 0;
        });
        PostDiscovery(proxy, kCameraDiscoveryMessage, "3:cam", 4, 1);
        // The event features are read only after the callback has come; before that they could not
        // yet hold the event.
        if (!WaitForCount(gCameraCalls, 1))
            result |= 8;
        result |= OnSupervisor(proxy, [](cSupervisorActor* a) {
            IFeatures* f = FeaturesOf(a);
            return EnumFeature(f, "EventCameraDiscoveryType") == "Detected" &&
                           StringFeature(f, "EventCameraDiscoveryCameraID") == "3:cam"
                       ? 0
                       : 16;
        });
        PostDiscovery(proxy, kCameraDiscoveryMessage, "3:cam", 2, 3); // both unreachable: dropped
        PostDiscovery(proxy, kCameraDiscoveryMessage, "3:other", 1, 4);
        // A second call, and not a third, is expected: the change from 2 to 3 is dropped, and the
        // features must then describe the other camera.
        if (!WaitForCount(gCameraCalls, 2))
            result |= 32;
        result |= OnSupervisor(proxy, [](cSupervisorActor* a) {
            IFeatures* f = FeaturesOf(a);
            return EnumFeature(f, "EventCameraDiscoveryType") == "Missing" &&
                           StringFeature(f, "EventCameraDiscoveryCameraID") == "3:other"
                       ? 0
                       : 64;
        });

        // Once: two interfaces appearing call back once, and EventNotification then reads Off.
        result |= OnSupervisor(proxy, [](cSupervisorActor* a) {
            IFeatures* f = FeaturesOf(a);
            // EventNotification acts on the event that EventSelector names, so the selector is
            // written first. Once is requested before the callback exists and becomes active when
            // the callback is registered.
            if (f->EnumSet("EventSelector", "InterfaceDiscovery") != 0 ||
                f->EnumSet("EventNotification", "Once") != 0)
                return 128;
            return a->RegisterInvalidationCallback("EventInterfaceDiscovery", &CountCall, nullptr) == 0 &&
                           a->InterfaceDiscovery().Active() == kNotifyOnce
                       ? 0
                       : 128;
        });
        PostDiscovery(proxy, kInterfaceDiscoveryMessage, "if1", 1, 0);
        PostDiscovery(proxy, kInterfaceDiscoveryMessage, "if2", 1, 0);
        WaitForCount(gInterfaceCalls, 1);
        // Leaves time for a second interface callback, which would be wrong. The check below also
        // finds the camera counter still at 2, so neither the dropped change nor the interface
        // events were counted there.
        llk::Sleep(200);
        if (gInterfaceCalls.load() != 1 || gCameraCalls.load() != 2)
            result |= 256;
        result |= OnSupervisor(proxy, [](cSupervisorActor* a) {
            IFeatures* f = FeaturesOf(a);
            return EnumFeature(f, "EventNotification") == "Off" &&
                           EnumFeature(f, "EventInterfaceDiscoveryType") == "Available" &&
                           StringFeature(f, "EventInterfaceDiscoveryInterfaceID") == "if1" &&
                           a->InterfaceDiscovery().Active() == kNotifyOff
                       ? 0
                       : 512;
        });
        // The last callback removed switches the camera discovery off again.
        result |= OnSupervisor(proxy, [](cSupervisorActor* a) {
            return a->UnregisterInvalidationCallback("EventCameraDiscovery", &CountCall) == 0 &&
                           a->CameraDiscovery().Active() == kNotifyOff
                       ? 0
                       : 1024;
        });
        proxy->Release();
        LrxShutdown();
        return result;
    });
}

// End to end through the exports: a callback on the camera event switches camera discovery on,
// an interface that goes reports its cameras missing, and the event features read the last one.
TEST_F(Modules, EventDataFeaturesAreNotReadableBeforeAnyEvent)
{
    // The flags and the actual read have to agree for each of the four features: neither may offer
    // data while no event has been delivered. The failures are counted, so one bad feature does
    // not hide the others.
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        int failures = 0;
        for (const char* name : {"EventCameraDiscoveryType", "EventCameraDiscoveryCameraID",
                                 "EventInterfaceDiscoveryType", "EventInterfaceDiscoveryInterfaceID"}) {
            LrxFeatureInfo info{};
            if (LrxFeatureInfoQuery(LRXC_SUPERVISOR_HANDLE, name, &info, sizeof info) != 0) {
                std::fprintf(stderr, "%s: no information\n", name);
                ++failures;
                continue;
            }
            // The flags tell what a read does now: there is no event to read yet.
            char text[64] = {};
            uint32_t filled = 0;
            const char* entry = nullptr;
            // The names that contain Type are enumerations and the identifiers are strings, and
            // each needs the matching call. With the wrong call a read could fail for that reason
            // and the check would prove nothing.
            const bool enumeration = std::strstr(name, "Type") != nullptr;
            const LrxErrorType read =
                enumeration ? LrxFeatureEnumGet(LRXC_SUPERVISOR_HANDLE, name, &entry)
                            : LrxFeatureStringGet(LRXC_SUPERVISOR_HANDLE, name, text, sizeof text, &filled);
            if ((info.flags & LrxFeatureFlagsRead) != 0 || read == 0) {
                std::fprintf(stderr, "%s: flags %#x, read %d\n", name, info.flags, read);
                ++failures;
            }
        }
        LrxShutdown();
        return failures;
    });
}

// Registers a callback, removes the interface's proxy and waits for its three cameras to be
// reported. The features hold just the last event, so the end state is checked against the camera
// expected last, DEV_TP0003.
TEST_F(Modules, CamerasOfAnInterfaceThatGoesReachTheApplicationAsMissing)
{
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        const LrxHandle h = LRXC_SUPERVISOR_HANDLE;
        if (LrxFeatureInvalidationRegister(h, "EventCameraDiscovery", &CountCall, nullptr) != 0)
            return 2;
        llk::cObjectList* interfaces = llk::cObjectList::New(4, true);
        if (!interfaces || GetGlobal()->ListByClass(kClassInterfaceProxy, interfaces) != 0 ||
            interfaces->Count() != 1)
            return 4;
        auto* interface = static_cast<cInterfaceProxy*>(interfaces->ObjectAt(0));
        // Built while the interface is still registered, because the extended identifier is made
        // from the interface as well as the camera's own name.
        const std::string last = ExtendedCameraIdOf(interface, "DEV_TP0003");
        // Taken before the removal, so that calls from earlier events do not count towards the
        // three expected ones.
        const int before = gCameraCalls.load();
        // This takes the proxy out of the registry, but the list still holds a reference, so the
        // module does not end here yet.
        if (GetGlobal()->RemoveProxy(interface) != 0)
            return 8;
        // The interface module ends, and reports its cameras, with its last reference.
        interfaces->RemoveAll();
        int result = WaitForCount(gCameraCalls, before + 3) ? 0 : 16;
        std::string type, id;
        // Type and identifier come from two separate reads, between which another event may
        // arrive. The loop therefore goes on until both match in the same round, for at most about
        // two seconds.
        for (int i = 0; i < 200 && (type != "Missing" || id != last); ++i) {
            const char* entry = nullptr;
            char text[512] = {};
            uint32_t filled = 0;
            if (LrxFeatureEnumGet(h, "EventCameraDiscoveryType", &entry) == 0 && entry)
                type = entry;
            if (LrxFeatureStringGet(h, "EventCameraDiscoveryCameraID", text, sizeof text, &filled) == 0)
                id = text;
            llk::Sleep(10);
        }
        if (type != "Missing" || id != last)
            result |= 32;
        LrxShutdown();
        return result;
    });
}

// The camera discovery events the application was called back for, read in the callback.
struct tDiscoveryLog
{
    std::mutex mutex;                                        // protects: events
    std::vector<std::pair<std::string, std::string>> events; // type, extended camera id
} gDiscoveryLog;

// Reads the event while its callback runs, before a later event replaces it in the features. If
// either read fails nothing is recorded, and the waiting test then reports the event as not come.
// The reads are done before the lock is taken, so the lock covers just the list.
void RecordDiscovery(LrxHandle handle, const char*, void*)
{
    const char* type = nullptr;
    char id[512] = {};
    uint32_t filled = 0;
    if (LrxFeatureEnumGet(handle, "EventCameraDiscoveryType", &type) != 0 || !type ||
        LrxFeatureStringGet(handle, "EventCameraDiscoveryCameraID", id, sizeof id, &filled) != 0)
        return;
    std::lock_guard<std::mutex> lock(gDiscoveryLog.mutex);
    gDiscoveryLog.events.emplace_back(type, id);
}

// Waits, bounded, for the event; false when it does not come.
bool DiscoveryReported(const std::string& type, const std::string& id)
{
    // Up to about ten seconds, 1000 rounds of 10 ms. The lock is released before each sleep,
    // because the callback needs it to add the event that is being waited for.
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard<std::mutex> lock(gDiscoveryLog.mutex);
            // The whole log is searched and not just its last entry, so further events in between
            // do no harm. An entry recorded before the wait began counts too.
            for (const auto& event : gDiscoveryLog.events)
                if (event.first == type && event.second == id)
                    return true;
        }
        llk::Sleep(10);
    }
    std::lock_guard<std::mutex> lock(gDiscoveryLog.mutex);
    std::fprintf(stderr, "no %s event for %s; events:", type.c_str(), id.c_str());
    for (const auto& event : gDiscoveryLog.events)
        std::fprintf(stderr, " %s %s;", event.first.c_str(), event.second.c_str());
    std::fprintf(stderr, "\n");
    return false;
}

// While camera discovery is on, the interfaces' discovery tick compares the producer's device list
// with the one before: a camera that goes, comes back or changes its access status reaches the
// application.
TEST_F(Modules, DiscoveryTickReportsCamerasThatGoComeBackAndChange)
{
    // Replaces the configuration from SetUp before the library starts, adding a polling period so
    // that the discovery tick comes often enough for the waits below.
    test::WriteText(configuration, "<Settings><TlLoading><TlVendor vendor-type='*' active='true'/>"
                                   "<DevicePollingPeriod>100</DevicePollingPeriod></TlLoading></Settings>");
    const std::string producerPath = dir / "TestProducerU3V.cti";
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        // The producer the library loaded: its test control says which cameras it finds.
        void* producer = dlopen(producerPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        using tSetPresence = void (*)(uint32_t listed, uint32_t busy);
        // RTLD_NOLOAD gives a handle only if the producer is already loaded, so the control
        // function found here acts on the same instance that the library asks for its devices. A
        // second copy would have its own state, and the changes would never be seen.
        auto setPresence =
            producer ? reinterpret_cast<tSetPresence>(dlsym(producer, "TestProducerSetDevicePresence"))
                     : nullptr;
        if (!setPresence)
            return 2;
        std::string second, third;
        {
            // The block ends the pool and with it the references to the interface. The identifiers
            // are kept as strings, so nothing of the interface is needed afterwards.
            llk::cAutoreleasePool pool;
            llk::cObjectList* interfaces = llk::cObjectList::New(4, true);
            if (!interfaces || GetGlobal()->ListByClass(kClassInterfaceProxy, interfaces) != 0 ||
                interfaces->Count() != 1)
                return 4;
            const auto* interface = static_cast<cInterfaceProxy*>(interfaces->ObjectAt(0));
            second = ExtendedCameraIdOf(interface, "DEV_TP0002");
            third = ExtendedCameraIdOf(interface, "DEV_TP0003");
        }
        if (LrxFeatureInvalidationRegister(LRXC_SUPERVISOR_HANDLE, "EventCameraDiscovery", &RecordDiscovery,
                                           nullptr) != 0)
            return 8;
        int result = 0;
        // Each bit stands for one camera, the lowest for the first. 0b011 leaves out the third,
        // 0b111 lists it again, and a second argument of 0b010 marks the second camera as busy
        // while it stays listed.
        setPresence(0b011, 0);
        // Each change waits for its event before the next is made. Two changes between the same
        // two ticks would cancel out in the comparison, and no event would come.
        result |= DiscoveryReported("Missing", third) ? 0 : 16;
        setPresence(0b111, 0);
        result |= DiscoveryReported("Detected", third) ? 0 : 32;
        setPresence(0b111, 0b010);
        result |= DiscoveryReported("Unreachable", second) ? 0 : 64;
        setPresence(0b111, 0);
        result |= DiscoveryReported("Reachable", second) ? 0 : 128;
        // Unregistered before the shutdown, so the callback is not called for what happens while
        // the library goes down.
        LrxFeatureInvalidationUnregister(LRXC_SUPERVISOR_HANDLE, "EventCameraDiscovery", &RecordDiscovery);
        LrxShutdown();
        // Even with RTLD_NOLOAD, dlopen adds a reference to the library, which is given back here
        // after the last use of setPresence.
        dlclose(producer);
        return result;
    });
}

// A producer that takes its whole timeout over TLUpdateInterfaceList does not hold start-up or
// shutdown longer than the library's own limit.
TEST_F(Modules, InterfaceListUpdatesAreBounded)
{
    fs::copy_file(std::string(TP_DIR) + "/TestProducerSlowInterfaceList.cti",
                  dir / "TestProducerSlowInterfaceList.cti");
    // Names just the slow producer, not the list from SetUp, so the time measured below is that of
    // this producer.
    const std::string slow = configuration + ":" + (dir / "TestProducerSlowInterfaceList.cti");
    InOwnProcess([&] {
        // A steady clock is used so that a change of the system time cannot distort the result.
        // The span covers both start-up and shutdown, and it may exceed the library's own limit by
        // ten seconds to allow for a loaded machine.
        const auto begin = std::chrono::steady_clock::now();
        const int32_t started = LrxStartup(slow.c_str());
        LrxShutdown();
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begin)
                .count();
        std::fprintf(stderr, "start-up and shutdown took %lld s\n", static_cast<long long>(seconds));
        // The producer would wait a minute for an unbounded update.
        return started == 0 && seconds < static_cast<long long>(kInterfaceUpdateLimitMs / 1000 + 10) ? 0 : 1;
    });
}

// The transport-layer module's features come from its producer's TL port.
TEST_F(Modules, TransportLayerModuleHasItsFeatures)
{
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        auto* system = static_cast<cSystemProxy*>(GetGlobal()->GetByHandle(SystemHandle()));
        // Runs on the transport layer's actor and compares one feature with the identifier that
        // the test producer reports. An actor without feature data gives 2, the same code as a
        // wrong text.
        class cRead : public GenericRequestBase
        {
        public:
            tOutcome Execute(pActor* actor) override
            {
                IFeatures* f = actor->FeatureData() ? actor->FeatureData()->features.get() : nullptr;
                return {f && StringFeature(f, "ModuleID") == "TestProducerSystem" ? 0 : 2, false};
            }
        } read;
        // The request goes out under kGenericUid, not the supervisor's own identifier that
        // OnSupervisor uses. The outcome's code comes back as the return value, and 4 stands for a
        // module that was not found.
        const int32_t result = system ? system->SendGenericRequest(Request::kGenericUid, &read) : 4;
        if (system)
            system->Release();
        LrxShutdown();
        return result;
    });
}

} // namespace
