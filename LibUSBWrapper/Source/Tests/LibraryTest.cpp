// The library root: enumeration through the device info pool, descriptors
// and hot-plug delivery.
#include "LibUSBTestBed.h"

#include "KPX/USBTools/LibUSB/Descriptors.h"
#include "KPX/USBTools/LibUSB/PnPRegistration.h"

#include <atomic>
#include <boost/make_shared.hpp>

namespace {

using namespace libusbtest;
using namespace KPX::USBTools::LibUSB;

struct Notification {
    bool removed;
    boost::shared_ptr<DeviceInfo> device;
};

class Recorder
{
public:
    void operator()(bool removed, boost::shared_ptr<DeviceInfo> device)
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back({removed, device});
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }
    std::mutex mutex;
    std::vector<Notification> seen;
};

TEST_F(LibUSBTest, EnumerationSharesDeviceInfosAndWalksDescriptors)
{
    u3vsim::CameraConfig second;
    second.serialNumber = "SIM00002";
    second.guid = "1AB200000002";
    bus->Plug(u3vsim::CameraConfig());
    bus->Plug(second);
    library = Library::Create();
    const auto first = library->GetDeviceInfoList();
    const auto again = library->GetDeviceInfoList();
    ASSERT_EQ(first->GetCount(), 2);
    EXPECT_EQ(first->GetDeviceInfo(0), again->GetDeviceInfo(0));
    EXPECT_EQ(RaisedText([&] { first->GetDeviceInfo(2); }), "Unknown exception.");

    const auto info = first->GetDeviceInfo(0);
    const auto device = info->GetDeviceDescriptor();
    EXPECT_EQ(device->GetLength(), 18);
    EXPECT_EQ((*device)->bDeviceClass, 0xEF);
    const auto configuration = info->GetConfigDescriptor(0);
    ASSERT_EQ((*configuration)->bNumInterfaces, 3);
    EXPECT_EQ(RaisedText([&] { configuration->GetInterface(3); }), "Unknown exception.");
    const auto control = configuration->GetInterface(0)->GetAlternateSetting(0);
    EXPECT_EQ(control, configuration->GetInterface(0)->GetAlternateSetting(0));
    ASSERT_EQ(control->GetCustomDescriptorCount(), 1u);
    const auto deviceInfoDescriptor = control->GetCustomDescriptor(0);
    EXPECT_EQ(deviceInfoDescriptor->GetLength(), 20);
    EXPECT_EQ(deviceInfoDescriptor->GetDescriptorType(), 0x24);
    EXPECT_EQ(RaisedText([&] { control->GetCustomDescriptor(1); }), "Unknown exception.");
    EXPECT_EQ((*control->GetEndpoint(1))->bEndpointAddress, u3vsim::kControlOutEndpoint);
    EXPECT_EQ(RaisedText([&] { control->GetEndpoint(2); }), "Unknown exception.");
}

// The class-specific bytes behind an alternate setting come from the device.
TEST_F(LibUSBTest, MalformedClassSpecificDescriptorsEndTheWalk)
{
    struct Case {
        std::vector<uint8_t> extra;
        int count; // -1: libusb refuses the configuration
    };
    const Case cases[] = {
        {{3, 0x24, 1}, 1},                         // exactly one, three bytes
        {{4, 0x24, 1, 0, 2, 0x24}, 1},              // two bytes left are too few to count
        {{4, 0x24, 1, 0, 3, 0x24, 1, 2, 0x24}, 2},  // ends with a two-byte one after a three-byte one
        {{4, 0x24, 1, 0, 1, 0x24, 0, 0}, -1},       // second one shorter than its header
        {{0, 0x24, 1, 0}, -1},                      // first bLength 0
    };
    library = Library::Create();
    for (const Case& c : cases) {
        u3vsim::CameraConfig config;
        config.controlInterfaceExtra = c.extra;
        auto camera = bus->Plug(config);
        const auto info = Find(*camera);
        ASSERT_TRUE(info);
        if (c.count < 0) {
            // libusb itself refuses such a configuration.
            EXPECT_EQ(RaisedText([&] { info->GetConfigDescriptor(0); }).rfind("Could not get config descriptor", 0), 0u);
            continue;
        }
        const auto setting = info->GetConfigDescriptor(0)->GetInterface(0)->GetAlternateSetting(0);
        const uint32_t count = static_cast<uint32_t>(c.count);
        EXPECT_EQ(setting->GetCustomDescriptorCount(), count) << "extra of " << c.extra.size() << " bytes";
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_GE(setting->GetCustomDescriptor(i)->GetLength(), 2);
        EXPECT_EQ(RaisedText([&] { setting->GetCustomDescriptor(count); }), "Unknown exception.");
    }
}

// libusb hands out only whole descriptors; the walk still stops at one that
// runs past the extra bytes or is shorter than its own header, should the
// bytes ever come from elsewhere.
TEST(CustomDescriptorWalk, StopsAtADescriptorThatDoesNotFit)
{
    struct Case
    {
        std::vector<uint8_t> extra;
        uint32_t count;
    };
    const Case cases[] = {
        {{3, 0x24, 1, 6, 0x24, 1, 2}, 1}, // the second runs past the end
        {{3, 0x24, 1, 5, 0x24, 1, 2}, 1}, // the second is one byte longer than what is left
        {{3, 0x24, 1, 1, 0x24, 0, 0}, 1}, // the second is shorter than its header
        {{0, 0x24, 1, 0}, 0},             // bLength 0 would never move on
        {{3, 0x24, 1, 4, 0x24, 1, 2}, 2}, // both fit exactly
    };
    for (const Case& c : cases) {
        libusb_interface_descriptor raw{};
        raw.extra = c.extra.data();
        raw.extra_length = static_cast<int>(c.extra.size());
        const auto setting =
            boost::make_shared<InterfaceDescriptor>(boost::shared_ptr<InterfaceSettings>(), &raw);
        EXPECT_EQ(setting->GetCustomDescriptorCount(), c.count) << "extra of " << c.extra.size() << " bytes";
        for (uint32_t i = 0; i < c.count; ++i)
            EXPECT_LE(setting->GetCustomDescriptor(i)->GetLength(), c.extra.size());
        EXPECT_EQ(RaisedText([&] { setting->GetCustomDescriptor(c.count); }), "Unknown exception.");
    }
}

TEST_F(LibUSBTest, HotplugAndEnumerationSeeArrivalAndRemovalAlike)
{
    library = Library::Create();
    ASSERT_TRUE(library->IsHotplugSupported());
    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    auto registration1 = library->RegisterPnP(Library::HotplugCallback([first](bool r, boost::shared_ptr<DeviceInfo> d) {
        (*first)(r, d);
    }));
    auto registration2 = library->RegisterPnP(Library::HotplugCallback([second](bool r, boost::shared_ptr<DeviceInfo> d) {
        (*second)(r, d);
    }));
    EXPECT_EQ(library->GetDeviceInfoList()->GetCount(), 0);

    auto camera = bus->Plug(u3vsim::CameraConfig());
    ASSERT_TRUE(WaitFor([&] { return first->Count() == 1 && second->Count() == 1; }));
    EXPECT_FALSE(first->seen[0].removed);
    EXPECT_EQ(first->seen[0].device, second->seen[0].device);
    // The enumeration hands out the object the notification carried.
    const auto listed = library->GetDeviceInfoList();
    ASSERT_EQ(listed->GetCount(), 1);
    EXPECT_EQ(listed->GetDeviceInfo(0), first->seen[0].device);

    bus->Unplug(*camera);
    ASSERT_TRUE(WaitFor([&] { return first->Count() == 2 && second->Count() == 2; }));
    EXPECT_TRUE(first->seen[1].removed);
    EXPECT_EQ(first->seen[1].device, first->seen[0].device);
    EXPECT_EQ(library->GetDeviceInfoList()->GetCount(), 0);

    // Without registrations nothing is delivered; a new one registers again.
    registration1.reset();
    registration2.reset();
    bus->Replug(*camera);
    ASSERT_TRUE(WaitFor([&] { return library->GetDeviceInfoList()->GetCount() == 1; }));
    auto third = std::make_shared<Recorder>();
    auto registration3 = library->RegisterPnP(Library::HotplugCallback([third](bool r, boost::shared_ptr<DeviceInfo> d) {
        (*third)(r, d);
    }));
    bus->Unplug(*camera);
    // libusb may still hand the replug's arrival to the new registration.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(third->mutex);
        return !third->seen.empty() && third->seen.back().removed;
    }));
    EXPECT_EQ(first->Count(), 2u);
}

// Callbacks may drop registrations (their own included) in the middle of a
// dispatch; a throwing callback does not stop the others.
TEST_F(LibUSBTest, CallbacksMayDeregisterDuringDispatch)
{
    library = Library::Create();
    std::mutex mutex;
    std::vector<boost::shared_ptr<PnPRegistration>> registrations(3);
    std::atomic<int> calls{0};
    std::atomic<int> thrown{0};
    for (size_t i = 0; i < registrations.size(); ++i) {
        registrations[i] = library->RegisterPnP(Library::HotplugCallback([&, i](bool, boost::shared_ptr<DeviceInfo>) {
            ++calls;
            if (i == 0) {
                ++thrown;
                throw KPX::System::Exception("callback failure");
            }
            std::lock_guard<std::mutex> lock(mutex);
            for (auto& registration : registrations)
                registration.reset();
        }));
    }
    bus->Plug(u3vsim::CameraConfig());
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !registrations[1] && !registrations[2];
    }));
    // The first of the two that deregister everything ends the walk for the
    // other one; the throwing one may come before or after it.
    EXPECT_LE(calls.load(), 2);
    EXPECT_LE(thrown.load(), 1);
    const int before = calls;
    auto camera = bus->Plug(u3vsim::CameraConfig());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(calls.load(), before);
}

// The notification queue's own copy of a device info is the library's last
// holder here: the library still ends, off its delivery thread.
TEST_F(LibUSBTest, LibraryReleasedByItsLastNotificationEnds)
{
    boost::weak_ptr<Library> watched;
    {
        boost::shared_ptr<Library> own = Library::Create();
        watched = own;
        struct Shared {
            boost::shared_ptr<PnPRegistration> registration;
            std::atomic<bool> dropped{false};
        };
        auto shared = std::make_shared<Shared>();
        shared->registration = own->RegisterPnP(Library::HotplugCallback([shared](bool, boost::shared_ptr<DeviceInfo>) {
            shared->registration.reset();
            shared->dropped = true;
        }));
        own.reset();
        bus->Plug(u3vsim::CameraConfig());
        ASSERT_TRUE(WaitFor([&] { return shared->dropped.load(); }));
    }
    EXPECT_TRUE(WaitFor([&] { return watched.expired(); }));
    // The layer still works afterwards with a new library.
    library = Library::Create();
    EXPECT_EQ(library->GetDeviceInfoList()->GetCount(), 1);
}

} // namespace
