// The supervisor and transport-layer modules: discovery notification levels, camera state
// changes as discovery events, and start-up with the test producer, each start-up in a process of
// its own.
#include "ApiState.h"
#include "DiscoveryNotification.h"
#include "GenericRequest.h"
#include "Global.h"
#include "LrxC.h"
#include "RequestIds.h"
#include "SupervisorModule.h"
#include "SystemModule.h"
#include "OwnProcess.h"
#include "TestFiles.h"

#include "llk/AutoreleasePool.h"
#include "llk/Dictionary.h"
#include "llk/ObjectList.h"
#include "llk/Runtime.h"
#include "llk/String.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lrx;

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
        {4, 1, true, kCameraDetected},    // appeared: Detected, not Reachable
        {4, 5, true, kCameraDetected},
        {1, 4, true, kCameraMissing},
        {1, 5, true, kCameraUnreachable}, // read-write to busy
        {2, 3, false, 0},                 // both unreachable
        {5, 1, true, kCameraReachable},
        {0, 1, true, kCameraReachable},   // unknown before: the new state's type
        {0, 9, false, 0},
        {1, 0, true, kCameraUnknown},
    };
    for (const tCameraCase& c : cases) {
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
    EXPECT_EQ(data, std::string("\x01\0\0\0\x03\0\0\0ab\0", 11));
}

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
    EXPECT_EQ(n.SetRequested(3), 15);
}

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

class Modules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::testing::FLAGS_gtest_death_test_style = "fast";
        fs::copy_file(std::string(TP_DIR) + "/TestProducerU3V.cti", dir / "TestProducerU3V.cti");
        configuration = dir / "LrxC.xml";
        test::WriteText(configuration,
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
    llk::cAutoreleasePool pool;
    llk::cObjectList* systems = llk::cObjectList::New(4, true);
    if (!GetGlobal() || !systems || GetGlobal()->ListByClass(kClassSystemProxy, systems) != 0 || systems->Count() != 1)
        return 0;
    return static_cast<pRegistrant*>(systems->ObjectAt(0))->Handle();
}

TEST_F(Modules, HandleSerialsContinueAfterShutdownAndRestart)
{
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        const LrxHandle first = SystemHandle();
        pRegistrant* supervisor = GetGlobal()->GetByHandle(LRXC_SUPERVISOR_HANDLE);
        if (!supervisor || supervisor->ClassCode() != kClassSupervisorProxy)
            return 2;
        supervisor->Release();
        LrxShutdown();
        if (SystemHandle() != 0 || LrxStartup(list.c_str()) != 0)
            return 3;
        const LrxHandle second = SystemHandle();
        LrxShutdown();
        LrxVersionInfo version{};
        if (LrxVersionQuery(&version, sizeof version) != 0 || version.major != 1 || version.minor != 0 ||
            version.patch != 2)
            return 4;
        return first == MakeHandle(kKindTransportLayer, 1) && second == MakeHandle(kKindTransportLayer, 2) ? 0 : 5;
    });
}

TEST_F(Modules, TransportLayerInformationIsReadOnce)
{
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        auto* system = static_cast<cSystemProxy*>(GetGlobal()->GetByHandle(SystemHandle()));
        LrxTransportLayerInfo a{}, b{};
        const bool same = system && system->Info(&a) == 0 && system->Info(&b) == 0 && a.idString &&
                          a.idString == b.idString && a.transportLayerHandle == system->Handle() &&
                          a.path == b.path;
        bool done = false;
        const bool enumerated = system && system->FirstEnumerationDone(&done) == 0 && done;
        const bool pollingTwice = system && system->SetInterfacePolling(true) == 0 && system->SetInterfacePolling(true) == 17;
        if (system)
            system->Release();
        LrxShutdown();
        return same && enumerated && pollingTwice ? 0 : 2;
    });
}

// What the supervisor hands to its feature data.
struct tDelivered
{
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> events; // event id, data
    std::atomic<int> count{0};
};

int32_t OnSupervisor(cSupervisorProxy* proxy, std::function<int32_t(cSupervisorActor*)> body)
{
    class cRunner : public GenericRequestBase
    {
    public:
        explicit cRunner(std::function<int32_t(cSupervisorActor*)>* f) : mBody(f) {}
        tOutcome Execute(pActor* actor) override
        {
            auto* supervisor = dynamic_cast<cSupervisorActor*>(actor);
            return {supervisor ? (*mBody)(supervisor) : 12, false};
        }
        std::function<int32_t(cSupervisorActor*)>* mBody;
    } runner(&body);
    return proxy->SendGenericRequest(Request::kSupervisorGenericUid, &runner);
}

bool WaitForCount(const std::atomic<int>& count, int wanted)
{
    for (int i = 0; i < 200 && count.load() < wanted; ++i)
        llk::Sleep(10);
    return count.load() >= wanted;
}

void PostDiscovery(cSupervisorProxy* proxy, int32_t type, const char* text, uint8_t a, uint8_t b)
{
    llk::cAutoreleasePool pool;
    llk::cMessage* message = llk::cMessage::New(8, 0.0f);
    message->SetType(type);
    llk::cString* id = GetGlobal()->Intern(text);
    if (type == kInterfaceDiscoveryMessage) {
        message->SetObject("duid", id);
        message->SetData("data", &a, 1);
    } else {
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

TEST_F(Modules, DiscoveryEventsReachTheFeatureDataOnlyWithACallback)
{
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        auto* proxy = static_cast<cSupervisorProxy*>(GetGlobal()->GetByHandle(LRXC_SUPERVISOR_HANDLE));
        tDelivered delivered;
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
        llk::Sleep(100);
        if (delivered.count.load() != 0)
            result |= 2;
        result |= OnSupervisor(proxy, [](cSupervisorActor* a) {
            return a->RegisterInvalidationCallback("EventCameraDiscovery", nullptr, nullptr) == 0 &&
                           a->CameraDiscovery().Active() == kNotifyOn && a->InterfaceDiscovery().Active() == kNotifyOff
                       ? 0
                       : 4;
        });
        PostDiscovery(proxy, kCameraDiscoveryMessage, "3:cam", 4, 1);
        PostDiscovery(proxy, kCameraDiscoveryMessage, "3:cam", 2, 3); // dropped
        PostDiscovery(proxy, kCameraDiscoveryMessage, "3:cam", 1, 4);
        if (!WaitForCount(delivered.count, 2))
            result |= 8;
        {
            std::lock_guard<std::mutex> guard(delivered.lock);
            if (delivered.events.size() != 2 || delivered.events[0].second != DiscoveryEventData(kCameraDetected, "3:cam") ||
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
        WaitForCount(delivered.count, 3);
        llk::Sleep(100);
        result |= OnSupervisor(proxy, [](cSupervisorActor* a) {
            return a->InterfaceDiscovery().Requested() == kNotifyOff ? 0 : 64;
        });
        if (delivered.count.load() != 3)
            result |= 128;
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
    fs::create_directories(dir / "both");
    fs::copy_file(std::string(TP_DIR) + "/TestProducerNoVendor.cti", dir / "both/TestProducerNoVendor.cti");
    fs::copy_file(std::string(TP_DIR) + "/TestProducerU3V.cti", dir / "both/TestProducerU3V.cti");
    const std::string broken = dir / "both/TestProducerNoVendor.cti";
    const std::string good = dir / "both/TestProducerU3V.cti";
    for (const std::string& order : {configuration + ":" + broken + ":" + good, configuration + ":" + good + ":" + broken}) {
        InOwnProcess([&] { return LrxStartup(order.c_str()) == LrxErrorTlNotLoaded ? 0 : 1; });
    }
    const std::string directory = configuration + ":" + dir / "both";
    InOwnProcess([&] {
        const int32_t started = LrxStartup(directory.c_str());
        const LrxHandle system = SystemHandle();
        LrxShutdown();
        return started == 0 && system != 0 ? 0 : 1;
    });
    const std::string onlyBroken = configuration + ":" + dir / "both/TestProducerNoVendor.cti";
    InOwnProcess([&] { return LrxStartup(onlyBroken.c_str()) == LrxErrorNoTransportLayers ? 0 : 1; });
}

} // namespace
