// The driver handler on the mock bus: transfer sizes, device IDs, change
// signals, enumeration passes, and opening and closing simulated cameras.
#include "CodeOf.h"
#include "Driver/DeviceData.h"
#include "Driver/DeviceInfoList.h"
#include "LibUSBTestBed.h"
#include "Waiting.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/BasicBufferQueue.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "Stream/StreamChannel.h"
#include "U3V/ControlChannel.h"
#include "U3V/EventChannel.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <dlfcn.h>
#include <libusb.h>
#include <filesystem>
#include <future>
#include <set>
#include <pthread.h>
#include <sched.h>
#include <memory>
#include <stdexcept>
#include <tuple>

namespace {

// While not 0, the libusb error that listing the devices fails with.
std::atomic<int> deviceListFailure(0);

} // namespace

// Stands in for libusb's own, which it calls unless told to fail.
extern "C" ssize_t libusb_get_device_list(libusb_context* context, libusb_device*** list)
{
    if (const int error = deviceListFailure.load())
        return error;
    typedef ssize_t (*GetDeviceList)(libusb_context*, libusb_device***);
    static const GetDeviceList real = reinterpret_cast<GetDeviceList>(dlsym(RTLD_NEXT, "libusb_get_device_list"));
    return real(context, list);
}

namespace {

using KPX::U3VLib::LibUSB::DriverHandler;
typedef std::tuple<std::string, uint32_t, uint32_t> Change;

// A camera left to a later pass: one plugged in while the lock is wanted,
// or one whose read again is due after its first read failed.
struct PendingCase
{
    const char* name;
    bool failsFirst;
};
const PendingCase pendingCases[] = {{"new camera", false}, {"read again due", true}};

class DriverHandlerTest : public libusbtest::LibUSBTest
{
protected:
    void TearDown() override
    {
        handler.reset();
        LibUSBTest::TearDown();
    }

    void Create(uint32_t maxTransferSize = 0, uint32_t interval = 200)
    {
        handler.reset(new DriverHandler());
        handler->Create("DEV_", maxTransferSize, 0, 4, interval, 50, 1000);
        handler->GetDeviceChangeSignal().Connect([this](const std::string& id, uint32_t changed, uint32_t state) {
            std::lock_guard<std::mutex> lock(mutex);
            changes.emplace_back(id, changed, state);
        });
    }

    bool Signalled(const Change& change, int limitMs = 60000)
    {
        return libusbtest::WaitFor(
            [&] {
                std::lock_guard<std::mutex> lock(mutex);
                return std::find(changes.begin(), changes.end(), change) != changes.end();
            },
            limitMs);
    }

    void ClearChanges()
    {
        std::lock_guard<std::mutex> lock(mutex);
        changes.clear();
    }

    // The device ID of the camera with this serial number once it is listed.
    std::string WaitForID(const std::string& serial)
    {
        std::string id;
        libusbtest::WaitFor([&] { return handler->GetDeviceList(nullptr)->FindDeviceID(serial, id); });
        return id;
    }

    // The opened device, or none with what the open raised as the failure:
    // the layer's exceptions are no std::exception, which gtest could only
    // call unknown.
    boost::shared_ptr<KPX::U3VLib::Device> Open(const std::string& id, bool readOnly = false)
    {
        try {
            return handler->OpenDevice(id, readOnly);
        } catch (const KPX::System::Exception& exception) {
            ADD_FAILURE() << "opening " << id << " raised " << exception.ToString();
        }
        return boost::shared_ptr<KPX::U3VLib::Device>();
    }

    // Whether a record of the opened-device table is still held, once the
    // records whose holders let go are cleaned.
    bool AnyRecordHeld()
    {
        const auto list = handler->GetDeviceInfoList();
        const auto enumeration = DriverHandler::DeviceInfoList::LockEnumeration(list.get());
        return !enumeration || !list->CleanStaleRecords().empty();
    }

    uint32_t StatusOf(const std::string& id)
    {
        return handler->GetDeviceList(nullptr)->GetDeviceInfo(id)->GetAccessStatus();
    }

    static u3vsim::CameraConfig Config(const std::string& serial, const std::string& guid)
    {
        u3vsim::CameraConfig config;
        config.serialNumber = serial;
        config.guid = guid;
        return config;
    }

    // Starts the handler (with a long interval) and takes the enumeration
    // lock, with camera "P" left to a later pass: plugged in before the start
    // with a first read that fails, or while the lock is held.
    boost::shared_ptr<DriverHandler::MutexLock> StartHoldingTheLock(const PendingCase& pendingCase,
                                                                   std::shared_ptr<u3vsim::SimulatedCamera>& pending)
    {
        if (pendingCase.failsFirst) {
            pending = bus->Plug(Config("P", "GP"));
            pending->FailNextSubmit(EIO);
        }
        Create(0, 600000);
        auto lock = DriverHandler::DeviceInfoList::LockEnumeration(handler->GetDeviceInfoList().get());
        if (!pendingCase.failsFirst)
            pending = bus->Plug(Config("P", "GP"));
        return lock;
    }

    boost::shared_ptr<DriverHandler> handler;
    std::mutex mutex; // protects: changes
    std::vector<Change> changes;
};

TEST_F(DriverHandlerTest, TransferSizes)
{
    u3vsim::CameraConfig small = Config("S512", "G512");
    small.maxPacketSize = 512;
    const auto camera1024 = bus->Plug(Config("S1024", "G1024"));
    const auto camera512 = bus->Plug(small);
    library = KPX::USBTools::LibUSB::Library::Create();
    const auto data1024 = DriverHandler::IdentifyDevice(Find(*camera1024));
    const auto data512 = DriverHandler::IdentifyDevice(Find(*camera512));
    ASSERT_TRUE(data1024 && data512);
    const struct
    {
        uint32_t maxTransferSize;
        bool smallPackets;
        uint32_t expected;
    } rows[] = {{0, false, 262144}, {100, false, 1024}, {1000, false, 1024}, {5000, false, 4096}, {4096, true, 4096}};
    for (const auto& row : rows) {
        Create(row.maxTransferSize, 60000);
        const auto& data = row.smallPackets ? data512 : data1024;
        EXPECT_EQ(handler->GetTransferSize(data->GetStream()), row.expected) << row.maxTransferSize;
        EXPECT_EQ(KpxTest::CodeOf([&] { handler->GetTransferSize(DriverHandler::DeviceData::Endpoint()); }),
                  GC_ERR_INVALID_PARAMETER);
    }
}

TEST_F(DriverHandlerTest, IDsFromTheGUIDOrTheBusAndAddress)
{
    EXPECT_EQ(DriverHandler::Sha1Hex("3_7"), "315f13b586b60d880d01068b334086e300ac9fa9");
    const auto first = bus->Plug(Config("S1", "ABC"));
    Create();
    EXPECT_EQ(WaitForID("S1"), "DEV_ABC");
    const auto second = bus->Plug(Config("S2", "ABC"));
    const std::string place = std::to_string(second->BusNumber()) + "_" + std::to_string(second->Address());
    const std::string secondID = "DEV_" + boost::algorithm::to_upper_copy(DriverHandler::Sha1Hex(place));
    EXPECT_EQ(WaitForID("S2"), secondID);
    // A shared GUID belongs to the first device in ID order.
    std::string id;
    EXPECT_TRUE(handler->GetDeviceList(nullptr)->FindDeviceID("ABC", id));
    EXPECT_EQ(id, std::min(secondID, std::string("DEV_ABC")));
}

TEST_F(DriverHandlerTest, ChangeSignals)
{
    Create();
    const auto camera = bus->Plug(Config("S1", "G1"));
    EXPECT_TRUE(Signalled(Change("DEV_G1", 3, 3)));
    camera->SetInterfaceBusy(0, true);
    EXPECT_TRUE(Signalled(Change("DEV_G1", 2, 1)));
    camera->SetInterfaceBusy(0, false);
    EXPECT_TRUE(Signalled(Change("DEV_G1", 2, 3)));

    const auto busy = bus->Plug(Config("S2", "G2"));
    EXPECT_TRUE(Signalled(Change("DEV_G2", 3, 3)));
    bus->Unplug(*busy);
    EXPECT_TRUE(Signalled(Change("DEV_G2", 3, 0)));
    busy->SetInterfaceBusy(0, true);
    bus->Replug(*busy);
    EXPECT_TRUE(Signalled(Change("DEV_G2", 1, 1)));
    bus->Unplug(*busy);
    EXPECT_TRUE(Signalled(Change("DEV_G2", 1, 0)));

    // Opened here: no signal while open, over whole passes (the second one
    // ended after the open began, all of it); closing makes it available
    // again.
    ClearChanges();
    auto device = Open("DEV_G1");
    ASSERT_TRUE(device);
    const uint64_t passes = handler->GetPassCount();
    EXPECT_TRUE(libusbtest::WaitFor([&] { return handler->GetPassCount() >= passes + 2; }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(changes.empty());
    }
    device.reset();
    EXPECT_TRUE(Signalled(Change("DEV_G1", 2, 3)));
    bus->Unplug(*camera);
    EXPECT_TRUE(Signalled(Change("DEV_G1", 3, 0)));
}

// The probe flag counts in the list's change report: a camera that another
// program claims keeps its identity, and the next device list is reported
// changed all the same.
TEST_F(DriverHandlerTest, ACameraThatTurnsBusyMakesTheNextDeviceListChanged)
{
    const auto camera = bus->Plug(Config("S1", "G1"));
    Create(0, 200);
    ASSERT_EQ(WaitForID("S1"), "DEV_G1");
    bool changed = false;
    handler->GetDeviceList(&changed);
    EXPECT_TRUE(changed);
    // Passes go on every 200 ms, each with new device infos of the same camera.
    handler->GetDeviceList(&changed);
    EXPECT_FALSE(changed);
    camera->SetInterfaceBusy(0, true);
    ASSERT_TRUE(Signalled(Change("DEV_G1", 2, 1)));
    handler->GetDeviceList(&changed);
    EXPECT_TRUE(changed);
    handler->GetDeviceList(&changed);
    EXPECT_FALSE(changed);
}

// The kernel drops a camera before udev reports it, and a pass in between
// finds it gone: it leaves then, with the state it had, and only once.
TEST_F(DriverHandlerTest, ACameraGoneBeforeLibusbKnowsLeavesOnce)
{
    const auto camera = bus->Plug(Config("S1", "G1"));
    Create();
    ASSERT_EQ(WaitForID("S1"), "DEV_G1");
    ASSERT_EQ(StatusOf("DEV_G1"), 1u);
    bus->Disconnect(*camera);
    EXPECT_TRUE(Signalled(Change("DEV_G1", 3, 0)));
    std::string id;
    EXPECT_FALSE(handler->GetDeviceList(nullptr)->FindDeviceID("S1", id));
    // libusb's own removal afterwards changes nothing more.
    bus->Unplug(*camera);
    const uint64_t passes = handler->GetPassCount();
    EXPECT_TRUE(libusbtest::WaitFor([&] { return handler->GetPassCount() >= passes + 2; }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(changes, std::vector<Change>{Change("DEV_G1", 3, 0)});
}

// Another camera with the same GUID takes a leaving camera's place within
// one pass: its ID leaves and then arrives, with the new camera's details.
TEST_F(DriverHandlerTest, ACameraReplacedUnderItsIDWithinOnePassLeavesAndArrives)
{
    const auto camera = bus->Plug(Config("S1", "G1"));
    Create(0, 60000);
    ASSERT_EQ(WaitForID("S1"), "DEV_G1");
    ASSERT_EQ(StatusOf("DEV_G1"), 1u);
    std::shared_ptr<u3vsim::SimulatedCamera> replacement;
    {
        // No pass runs while the test holds the enumeration lock.
        const auto list = handler->GetDeviceInfoList();
        const auto enumeration = DriverHandler::DeviceInfoList::LockEnumeration(list.get());
        ASSERT_TRUE(enumeration);
        bus->Unplug(*camera);
        replacement = bus->Plug(Config("S2", "G1"));
    }
    EXPECT_TRUE(Signalled(Change("DEV_G1", 3, 3)));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(changes, (std::vector<Change>{Change("DEV_G1", 3, 0), Change("DEV_G1", 3, 3)}));
    }
    EXPECT_EQ(WaitForID("S2"), "DEV_G1");
}

// A receiver that throws on every change still gets each change of a pass,
// and the passes go on.
TEST_F(DriverHandlerTest, AReceiverThatThrowsMissesNoChange)
{
    Create(0, 60000);
    // Shared with the receiver, which may outlive this scope until TearDown.
    const auto thrown = std::make_shared<std::vector<Change>>(); // guarded by mutex
    handler->GetDeviceChangeSignal().Connect(
        [this, thrown](const std::string& id, uint32_t changed, uint32_t state) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                thrown->emplace_back(id, changed, state);
            }
            throw std::runtime_error("receiver failed");
        });
    const auto received = [&](const Change& change) {
        return libusbtest::WaitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return std::find(thrown->begin(), thrown->end(), change) != thrown->end();
        });
    };
    std::shared_ptr<u3vsim::SimulatedCamera> first, second;
    {
        // Both arrive in one pass when libusb has taken both in by then.
        const auto list = handler->GetDeviceInfoList();
        const auto enumeration = DriverHandler::DeviceInfoList::LockEnumeration(list.get());
        ASSERT_TRUE(enumeration);
        first = bus->Plug(Config("S1", "G1"));
        second = bus->Plug(Config("S2", "G2"));
    }
    EXPECT_TRUE(received(Change("DEV_G1", 3, 3)));
    EXPECT_TRUE(received(Change("DEV_G2", 3, 3)));
    EXPECT_TRUE(Signalled(Change("DEV_G2", 3, 3)));
    bus->Unplug(*first);
    EXPECT_TRUE(received(Change("DEV_G1", 3, 0)));
    EXPECT_EQ(WaitForID("S2"), "DEV_G2");
}

TEST_F(DriverHandlerTest, OpenReadRegisterCloseAndReopenAtOnce)
{
    const auto camera = bus->Plug(Config("S1", "G1"));
    Create(0, 60000);
    const std::string id = WaitForID("S1");
    ASSERT_EQ(StatusOf(id), uint32_t(DEVICE_ACCESS_STATUS_READWRITE));

    auto device = Open(id);
    ASSERT_TRUE(device);
    EXPECT_EQ(StatusOf(id), uint32_t(DEVICE_ACCESS_STATUS_OPEN_READWRITE));
    uint32_t version = 0;
    device->GetControlChannel()->ReadMemory(0, &version, sizeof version);
    EXPECT_EQ(version, camera->ReadRegister(0, 4));
    EXPECT_EQ(device->GetSerialNumber(), "S1");
    EXPECT_EQ(device->GetDeviceLocation(), handler->GetDeviceList(nullptr)->GetDeviceInfo(id)->GetDeviceLocation());
    EXPECT_EQ(KpxTest::CodeOf([&] { device->GetDriverPath(); }), GC_ERR_NOT_AVAILABLE);

    // The camera's events reach the event channel's queue.
    ASSERT_TRUE(device->HasEventChannel());
    const auto queue = device->GetEventChannel()->GetEventQueue();
    ASSERT_TRUE(camera->SendEvent(0x9006, {1, 2, 3, 4}));
    EXPECT_TRUE(libusbtest::WaitFor([&] {
        KPX::System::SharedMutexGuard guard(queue->GetMutex());
        return queue->GetNumInQueue() == 1;
    }));
    // And one frame through the stream channel the open made; the channel keeps
    // the USB device open, so it goes before the close below.
    {
        ASSERT_TRUE(device->HasStreamChannel());
        const auto stream = device->GetStreamChannel();
        const uint64_t payload = stream->GetRequiredPayloadSize();
        ASSERT_GT(payload, 0u);
        using KPX::TransportLayer::Base::BasicBufferQueue;
        const auto buffers = boost::make_shared<BasicBufferQueue>(
            "U3V", BasicBufferQueue::InfoIds{3, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 24, 30, 1000, 1002});
        const auto errors = boost::make_shared<KPX::U3VLib::StreamChannel::ErrorQueue>();
        std::vector<uint8_t> memory(payload);
        boost::shared_ptr<KPX::TransportLayer::Base::Buffer> buffer;
        {
            KPX::System::SharedMutexGuard guard(buffers->GetMutex());
            buffer = buffers->AnnounceBuffer(memory.data(), memory.size(), nullptr);
            buffers->QueueBuffer(buffer);
        }
        stream->StartStreaming(4, 1, buffers, errors, 0, 0, false);
        device->GetControlChannel()->WriteUInt32(u3vsim::reg::kAcquisitionStart, 1);
        EXPECT_TRUE(libusbtest::WaitFor([&] {
            KPX::System::SharedMutexGuard guard(buffers->GetMutex());
            return buffers->GetNumAwaitDelivery() == 1;
        }));
        {
            KPX::System::SharedMutexGuard guard(buffers->GetMutex());
            const auto filled = boost::dynamic_pointer_cast<const KPX::TransportLayer::Base::SizeTInfo>(
                buffers->GetBufferInfo(buffer, BUFFER_INFO_SIZE_FILLED));
            ASSERT_TRUE(filled);
            EXPECT_EQ(filled->GetValue(), payload);
        }
    }

    std::string message;
    EXPECT_EQ(KpxTest::CodeOf([&] { handler->OpenDevice(id, false); }, &message), GC_ERR_ERROR);
    EXPECT_EQ(message, "Could not open unknown device or device is already open");

    device.reset();
    EXPECT_EQ(StatusOf(id), uint32_t(DEVICE_ACCESS_STATUS_READWRITE));
    device = Open(id);
    EXPECT_TRUE(device);
}

TEST_F(DriverHandlerTest, ReadOnlyOpen)
{
    const auto camera = bus->Plug(Config("S1", "G1"));
    Create(0, 60000);
    const std::string id = WaitForID("S1");
    const auto device = Open(id, true);
    ASSERT_TRUE(device);
    EXPECT_EQ(StatusOf(id), uint32_t(DEVICE_ACCESS_STATUS_OPEN_READONLY));
    EXPECT_FALSE(device->HasEventChannel());
    EXPECT_TRUE(device->HasStreamChannel());
    const uint32_t value = 1;
    EXPECT_NE(KpxTest::CodeOf([&] { device->GetControlChannel()->WriteMemory(0x20000, &value, 4); }),
              GC_ERR_SUCCESS);
    uint32_t version = 0;
    device->GetControlChannel()->ReadMemory(0, &version, sizeof version);
    EXPECT_EQ(version, camera->ReadRegister(0, 4));
}

TEST_F(DriverHandlerTest, FailedOpenGivesTheDeviceBackAtOnce)
{
    const auto camera = bus->Plug(Config("S1", "G1"));
    Create(0, 60000);
    const std::string id = WaitForID("S1");
    camera->SetInterfaceBusy(0, true);
    std::string message;
    EXPECT_EQ(KpxTest::CodeOf([&] { handler->OpenDevice(id, false); }, &message), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(message, "Could not claim interface.");
    camera->SetInterfaceBusy(0, false);
    EXPECT_TRUE(Open(id));
}

// A camera pulled out before its opening, at any request of it, or at a
// request of the enumeration pass that follows, leaves nothing of it open in
// this process, nor a record of the opened-device table held, once it is
// unplugged and the opened device (if the opening got through) is released.
// The pass runs before the unplug is reported, as udev reports it after the
// kernel has dropped the device: libusb still lists the camera, and the pass
// tries to open it again.
TEST_F(DriverHandlerTest, ACameraPulledWhileItOpensLeavesNothingOpen)
{
    const auto camera = bus->Plug(Config("S1", "G1"));
    Create(0, 600000);
    const std::string id = WaitForID("S1");
    const auto listed = [&] {
        std::string found;
        return handler->GetDeviceList(nullptr)->FindDeviceID("S1", found);
    };
    camera->PullAtRequest(0);
    ASSERT_TRUE(Open(id));
    const unsigned openRequests = camera->RequestCount();
    ASSERT_GT(openRequests, 0u);
    // Beyond the opening's requests the pull lands in the pass's probe.
    const unsigned probeRequests = 8;
    for (unsigned pull = 0; pull <= openRequests + probeRequests; ++pull) {
        SCOPED_TRACE("pulled at request " + std::to_string(pull));
        ASSERT_TRUE(libusbtest::WaitFor(listed));
        if (pull == 0)
            bus->Disconnect(*camera);
        else
            camera->PullAtRequest(pull);
        boost::shared_ptr<KPX::U3VLib::Device> device;
        try {
            device = handler->OpenDevice(id, false);
        } catch (const KPX::System::Exception&) {
            // Refused or failed on the way: what it took must be given back.
        }
        handler->RefreshDeviceList();
        bus->Unplug(*camera);
        device.reset();
        ASSERT_TRUE(libusbtest::WaitFor([&] { return !listed(); }));
        EXPECT_TRUE(libusbtest::WaitFor([&] { return bus->DescriptorCount(*camera) == 0; }, 10000))
            << bus->DescriptorCount(*camera) << " descriptors of the camera left";
        EXPECT_TRUE(libusbtest::WaitFor([&] { return !AnyRecordHeld(); })) << "a record of the camera is still held";
        bus->Replug(*camera);
    }
}

// The host is slow to take what the control endpoint received, as when
// libusb's event thread gets no CPU on a loaded machine: acknowledges the
// camera sent at once are reaped after their requests' time limits. A host
// controller completed each transfer when its acknowledge came, so the
// cancellation at the limit fails and the reap hands the acknowledge over:
// the opening goes through. Its first request, the read of the camera's
// response time, has the shortest limit of all (50 ms and the extra receive
// time).
TEST_F(DriverHandlerTest, AcknowledgesReapedLateStillAnswerTheOpening)
{
    const auto camera = bus->Plug(Config("S1", "G1"));
    Create(0, 600000);
    const std::string id = WaitForID("S1");
    camera->ReapLate(u3vsim::kControlInEndpoint, std::chrono::milliseconds(1000));
    const auto device = Open(id);
    ASSERT_TRUE(device);
    uint32_t version = 0;
    device->GetControlChannel()->ReadMemory(0, &version, sizeof version);
    EXPECT_EQ(version, camera->ReadRegister(0, 4));
}

TEST_F(DriverHandlerTest, TheOpenAfterAllRecordsAreTakenFails)
{
    const auto camera = bus->Plug(Config("S1", "G1"));
    Create(0, 60000);
    const std::string id = WaitForID("S1");
    const auto list = handler->GetDeviceInfoList();
    std::vector<boost::shared_ptr<DriverHandler::DeviceInfoList::DeviceLock>> holders;
    for (int i = 0; i < DriverHandler::DeviceInfoList::RecordCount; ++i) {
        const auto enumeration = DriverHandler::DeviceInfoList::LockEnumeration(list.get());
        auto& record = list->GetRecord(i);
        KPX::U3VLib::LibUSB::InitSharedMutex(record.deviceMutex);
        record.flags = DriverHandler::DeviceInfoStruct::InUse;
        holders.emplace_back(new DriverHandler::DeviceInfoList::DeviceLock(list, i));
        holders.back()->Acquire();
    }
    std::string message;
    EXPECT_EQ(KpxTest::CodeOf([&] { handler->OpenDevice(id, false); }, &message), GC_ERR_ERROR);
    EXPECT_EQ(message, "Maximum number of opened devices reached.");

    holders[5].reset();
    const auto device = Open(id);
    ASSERT_TRUE(device);
    EXPECT_EQ(list->GetRecord(5).deviceAddress, camera->Address());
}

TEST_F(DriverHandlerTest, OneHotplugEventDuringAPassGivesExactlyOneMorePass)
{
    Create(0, 60000);
    ASSERT_TRUE(libusbtest::WaitFor([&] { return handler->GetPassCount() >= 2; }));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> blocked(false);
    handler->GetDeviceChangeSignal().Connect([&, released](const std::string& id, uint32_t, uint32_t) {
        if (id == "DEV_G1") {
            blocked = true;
            released.wait();
        }
    });
    const auto first = bus->Plug(Config("S1", "G1"));
    ASSERT_TRUE(libusbtest::WaitFor([&] { return blocked.load(); }));
    const uint64_t passes = handler->GetPassCount();
    const auto second = bus->Plug(Config("S2", "G2"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    release.set_value();
    // Well before the interval's own pass (60 s after the first): only the event asks for it.
    EXPECT_TRUE(Signalled(Change("DEV_G2", 3, 3), 30000));
    // The pass that signalled counts once it has ended; a third would follow within the second after.
    EXPECT_TRUE(libusbtest::WaitFor([&] { return handler->GetPassCount() >= passes + 2; }, 30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(handler->GetPassCount(), passes + 2);
}

TEST_F(DriverHandlerTest, ACameraHiddenByAFailedStringReadIsListedLater)
{
    const auto camera = bus->Plug(Config("S1", "G1"));
    camera->SetEndpointZeroSilent(true);
    Create(0, 200);
    std::string id;
    EXPECT_FALSE(handler->GetDeviceList(nullptr)->FindDeviceID("S1", id));
    EXPECT_TRUE(logger->Contains("Device identification error:"));
    camera->SetEndpointZeroSilent(false);
    EXPECT_EQ(WaitForID("S1"), "DEV_G1");
}

// A camera plugged in before start-up whose first string read fails (busy or
// slow for a moment) is read again once its pause is over, not only at the
// next interval: both start-up passes may come before that pause ends.
TEST_F(DriverHandlerTest, ACameraUnreadableAtStartUpIsListedAfterItsPauseNotTheInterval)
{
    const auto camera = bus->Plug(Config("S1", "G1"));
    camera->FailNextSubmit(EIO);
    Create(0, 600000);
    std::string id;
    EXPECT_TRUE(
        libusbtest::WaitFor([&] { return handler->GetDeviceList(nullptr)->FindDeviceID("S1", id); }, 30000));
    EXPECT_EQ(id, "DEV_G1");
    EXPECT_TRUE(logger->Contains("Device identification error:"));
}

// Cameras whose strings cannot be read are retried with a growing pause, one
// read in a pass at most and logged once, so that the passes stay short and
// a healthy camera opens beside them.
TEST_F(DriverHandlerTest, UnreadableCamerasAreRetriedSparinglyAndLoggedOnce)
{
    std::vector<std::shared_ptr<u3vsim::SimulatedCamera>> silent;
    for (const char* serial : {"S1", "S2", "S3"}) {
        silent.push_back(bus->Plug(Config(serial, std::string("G") + serial)));
        silent.back()->SetEndpointZeroSilent(true);
    }
    const auto healthy = bus->Plug(Config("S9", "G9"));
    Create(0, 100);
    const std::string id = WaitForID("S9");
    ASSERT_EQ(id, "DEV_G9");
    const uint64_t start = handler->GetPassCount();
    std::vector<unsigned> before;
    for (const auto& camera : silent)
        before.push_back(camera->EndpointZeroRequests());
    ASSERT_TRUE(libusbtest::WaitFor([&] { return handler->GetPassCount() >= start + 12; }, 120000));
    const uint64_t passes = handler->GetPassCount() - start;
    unsigned retries = 0;
    for (std::size_t i = 0; i < silent.size(); ++i)
        retries += silent[i]->EndpointZeroRequests() - before[i];
    // Retrying all of them in every pass would be three reads a pass (the
    // window may cut into one pass at either end).
    EXPECT_LE(retries, passes + 1) << retries << " reads in " << passes << " passes";
    {
        std::lock_guard<std::mutex> lock(logger->mutex);
        std::size_t logged = 0;
        for (const std::string& line : logger->lines)
            logged += line.find("Device identification error:") != std::string::npos ? 1 : 0;
        EXPECT_EQ(logged, silent.size());
    }
    for (int i = 0; i < 3; ++i) {
        std::string message;
        boost::shared_ptr<KPX::U3VLib::Device> device;
        EXPECT_EQ(KpxTest::CodeOf([&] { device = handler->OpenDevice(id, false); }, &message), GC_ERR_SUCCESS)
            << message;
    }

    // One that answers again is listed after its pause.
    silent[1]->SetEndpointZeroSilent(false);
    std::string found;
    EXPECT_TRUE(libusbtest::WaitFor([&] { return handler->GetDeviceList(nullptr)->FindDeviceID("S2", found); }, 60000));
}

// A camera that does not answer holds the enumeration lock for a whole
// transfer time-out each time it is read. Start-up and the open of a healthy
// camera each wait for one such read at most, counted in the reads the
// cameras saw; the cameras not read yet stay unlisted and are read in the
// passes that follow.
TEST_F(DriverHandlerTest, UnreadableCamerasHoldStartUpAndOpensForOneReadAtMost)
{
    std::vector<std::shared_ptr<u3vsim::SimulatedCamera>> silent;
    const auto plugSilent = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const std::string serial = "S" + std::to_string(silent.size() + 1);
            silent.push_back(bus->Plug(Config(serial, "G" + serial)));
            silent.back()->SetEndpointZeroSilent(true);
        }
    };
    const auto reads = [&] {
        unsigned n = 0;
        for (const auto& camera : silent)
            n += camera->EndpointZeroRequests();
        return n;
    };
    const auto allRead = [&] {
        for (const auto& camera : silent)
            if (camera->EndpointZeroRequests() == 0)
                return false;
        return true;
    };
    const auto healthy = bus->Plug(Config("S9", "G9"));
    plugSilent(6);
    Create(0, 200);
    const auto list = handler->GetDeviceInfoList();
    {
        // Reads are made under the enumeration lock only: while the test
        // holds it the counts stand still. A pass, Create's the first, reads
        // one of them at most; the pass that has just let go of the lock may
        // not be counted yet.
        const auto enumeration = DriverHandler::DeviceInfoList::LockEnumeration(list.get());
        ASSERT_TRUE(enumeration);
        EXPECT_LE(reads(), handler->GetPassCount() + 1);
    }
    ASSERT_EQ(WaitForID("S9"), "DEV_G9");
    EXPECT_TRUE(libusbtest::WaitFor(allRead));
    EXPECT_EQ(handler->GetDeviceList(nullptr)->GetSize(), 1u);

    // Hot-plugged while the healthy camera is in use; no pass may see them
    // answer before they are silent.
    {
        const auto enumeration = DriverHandler::DeviceInfoList::LockEnumeration(list.get());
        ASSERT_TRUE(enumeration);
        plugSilent(6);
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Asked for while a read is under way, as an open asks for it: the
        // read under way is counted in `before`, and no other starts until the
        // lock is had (one might, were the test held up for a whole read).
        const unsigned started = reads();
        ASSERT_TRUE(libusbtest::WaitFor([&] { return reads() > started; }));
        const unsigned before = reads();
        {
            const auto enumeration = DriverHandler::DeviceInfoList::LockEnumeration(list.get());
            ASSERT_TRUE(enumeration);
            EXPECT_LE(reads() - before, 1u);
        }
        std::string message;
        boost::shared_ptr<KPX::U3VLib::Device> device;
        EXPECT_EQ(KpxTest::CodeOf([&] { device = handler->OpenDevice("DEV_G9", false); }, &message),
                  GC_ERR_SUCCESS)
            << message;
    }
    EXPECT_TRUE(libusbtest::WaitFor(allRead));
    EXPECT_EQ(handler->GetDeviceList(nullptr)->GetSize(), 1u);
}


// The calling thread and the threads it starts from now on run on the CPU
// it is on, until the end of the scope.
class OneCpu
{
public:
    OneCpu()
    {
        CPU_ZERO(&m_before);
        sched_getaffinity(0, sizeof m_before, &m_before);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneCpu() { sched_setaffinity(0, sizeof m_before, &m_before); }
    OneCpu(const OneCpu&) = delete;
    OneCpu& operator=(const OneCpu&) = delete;

private:
    cpu_set_t m_before;
};

// A pass that meets a thread waiting for the enumeration lock leaves its
// reads to a later pass, and that thread has the lock before the next pass
// begins: a camera left unread makes no run of passes while the lock is
// waited for. The waiter shares one CPU with the handler's threads and runs
// only when they all wait, so a handler that let go of the lock and took it
// again at once would keep it from the lock pass after pass.
TEST_F(DriverHandlerTest, APassThatMeetsAWaiterLetsItHaveTheLockBeforeTheNext)
{
    for (const PendingCase& row : pendingCases) {
        SCOPED_TRACE(row.name);
        const OneCpu oneCpu;
        const auto healthy = bus->Plug(Config("H", "GH"));
        std::shared_ptr<u3vsim::SimulatedCamera> pending;
        auto enumeration = StartHoldingTheLock(row, pending);
        ASSERT_TRUE(enumeration);
        const auto list = handler->GetDeviceInfoList();
        const auto listed = [&] {
            std::string id;
            return handler->GetDeviceList(nullptr)->FindDeviceID("P", id);
        };
        uint64_t most = 0;
        for (int round = 0; round < 10; ++round) {
            // The handler asks for the lock for its next pass, unless the
            // camera was read in a pass that met no waiter (nothing is left
            // to do then).
            ASSERT_TRUE(libusbtest::WaitFor([&] { return list->IsEnumerationWanted() || listed(); }, 30000));
            if (listed())
                break;
            std::atomic<pid_t> waiterId(0);
            uint64_t before = 0, passes = 0;
            std::thread waiter([&] {
                const sched_param idle = {};
                pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
                waiterId = llk::test::ThreadId();
                const auto lock = DriverHandler::DeviceInfoList::LockEnumeration(list.get());
                passes = handler->GetPassCount() - before;
            });
            EXPECT_TRUE(llk::test::AsleepInWait(waiterId));
            before = handler->GetPassCount();
            enumeration.reset();
            waiter.join();
            most = std::max(most, passes);
            enumeration = DriverHandler::DeviceInfoList::LockEnumeration(list.get());
            ASSERT_TRUE(enumeration);
        }
        EXPECT_LE(most, 1u) << "passes while the lock was waited for";
        enumeration.reset();
        EXPECT_EQ(WaitForID("P"), "DEV_GP");
        handler.reset();
        bus->Unplug(*pending);
        bus->Unplug(*healthy);
    }
}

// A pass that cannot have the enumeration lock leaves what it was to do to a
// pass soon after, not to the interval's.
TEST_F(DriverHandlerTest, APassThatCannotHaveTheLockLeavesItsWorkToAPassSoonAfter)
{
    for (const PendingCase& row : pendingCases) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<u3vsim::SimulatedCamera> pending;
        {
            const auto enumeration = StartHoldingTheLock(row, pending);
            ASSERT_TRUE(enumeration);
            const auto list = handler->GetDeviceInfoList();
            // The handler's next pass waits for the lock and gives up (the
            // pass before it has been counted by then); the passes asked for
            // meanwhile give up too, until the handler has nothing left to
            // ask for at once.
            ASSERT_TRUE(libusbtest::WaitFor([&] { return list->IsEnumerationWanted(); }, 30000));
            const uint64_t passes = handler->GetPassCount();
            ASSERT_TRUE(libusbtest::WaitFor([&] { return handler->GetPassCount() > passes; }, 30000));
            ASSERT_TRUE(llk::test::HoldsSteadily([&] { return !list->IsEnumerationWanted(); }));
        }
        std::string id;
        EXPECT_TRUE(
            libusbtest::WaitFor([&] { return handler->GetDeviceList(nullptr)->FindDeviceID("P", id); }, 30000));
        handler.reset();
        bus->Unplug(*pending);
    }
}

TEST_F(DriverHandlerTest, ALongNonLatinNameCanBeOpened)
{
    u3vsim::CameraConfig config = Config("S1", "G1");
    std::vector<uint8_t> model = {2 + 200, 3};
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        model.insert(model.end(), {0xAC, 0x20}); // U+20AC
        expected += "\xE2\x82\xAC";
    }
    config.rawStrings[u3vsim::kStrModel] = model;
    bus->Plug(config);
    Create(0, 60000);
    const std::string id = WaitForID("S1");
    EXPECT_EQ(handler->GetDeviceList(nullptr)->GetDeviceInfo(id)->GetModelName(), expected);
    EXPECT_TRUE(Open(id));
}

} // namespace

namespace {

// The ids of this process's threads.
std::set<pid_t> Threads()
{
    std::set<pid_t> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        threads.insert(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    return threads;
}

TEST_F(DriverHandlerTest, AnOpenedDeviceOutlivesItsHandler)
{
    const auto camera = bus->Plug(Config("S1", "G1"));
    Create(0, 60000);
    auto device = Open(WaitForID("S1"));
    ASSERT_TRUE(device);
    const boost::weak_ptr<DriverHandler::DeviceInfoList> list = handler->GetDeviceInfoList();
    handler.reset();
    EXPECT_FALSE(list.expired());
    uint32_t version = 0;
    device->GetControlChannel()->ReadMemory(0, &version, sizeof version);
    EXPECT_EQ(version, camera->ReadRegister(0, 4));
    device.reset();
    EXPECT_TRUE(list.expired());
}


// The release of the handler ends its enumeration thread's hold on the device
// info list: the last device closed after it destroys the list (its watcher's
// and worker's joins), not the thread, which runs on after the release has
// returned, when the producer may have been unloaded. The thread, the newest
// of the handler's, runs only when nothing else can, so that it is late.
TEST_F(DriverHandlerTest, TheLastDeviceClosedAfterTheHandlerEndsTheDeviceInfoList)
{
    const auto camera = bus->Plug(Config("S1", "G1"));
    const OneCpu oneCpu;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const std::set<pid_t> before = Threads();
        Create(0, 60000);
        const std::set<pid_t> after = Threads();
        pid_t newest = 0;
        for (const pid_t thread : after)
            if (before.count(thread) == 0)
                newest = std::max(newest, thread);
        ASSERT_NE(newest, 0);
        const sched_param idle = {};
        ASSERT_EQ(sched_setscheduler(newest, SCHED_IDLE, &idle), 0);
        auto device = Open(WaitForID("S1"));
        ASSERT_TRUE(device);
        const boost::weak_ptr<DriverHandler::DeviceInfoList> list = handler->GetDeviceInfoList();
        handler.reset();
        EXPECT_EQ(list.use_count(), 1) << "the device's hold alone";
        device.reset();
        EXPECT_TRUE(list.expired());
    }
}

} // namespace

namespace {

// Passes that fail because libusb cannot list the devices, over and over, are
// logged once for each run of them, not once a pass; a pass that works again
// lists what was plugged in meanwhile.
TEST_F(DriverHandlerTest, PassesThatLibusbKeepsFailingAreLoggedOncePerRun)
{
    struct Failing
    {
        Failing() { deviceListFailure = LIBUSB_ERROR_NO_MEM; }
        ~Failing() { deviceListFailure = 0; }
    };
    const auto logged = [&] {
        std::lock_guard<std::mutex> lock(logger->mutex);
        return std::count_if(logger->lines.begin(), logger->lines.end(), [](const std::string& line) {
            return line.find("Device enumeration error:") != std::string::npos;
        });
    };
    Create(0, 100);
    std::vector<std::shared_ptr<u3vsim::SimulatedCamera>> cameras;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        {
            const Failing failing;
            const uint64_t passes = handler->GetPassCount();
            ASSERT_TRUE(libusbtest::WaitFor([&] { return handler->GetPassCount() >= passes + 4; }, 60000));
            const std::string serial = "S" + std::to_string(run);
            cameras.push_back(bus->Plug(Config(serial, "G" + serial)));
            const uint64_t more = handler->GetPassCount();
            ASSERT_TRUE(libusbtest::WaitFor([&] { return handler->GetPassCount() >= more + 2; }, 60000));
        }
        EXPECT_EQ(WaitForID("S" + std::to_string(run)), "DEV_GS" + std::to_string(run));
        EXPECT_EQ(logged(), run);
    }
}

} // namespace
