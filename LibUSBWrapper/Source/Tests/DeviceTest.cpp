// Opened devices: configuration, interface claims, buffers and string
// descriptors read from the simulated camera.
#include "LibUSBTestBed.h"

#include "KPX/USBTools/LibUSB/Buffer.h"
#include "KPX/USBTools/LibUSB/Descriptors.h"
#include "KPX/USBTools/LibUSB/Endpoint.h"
#include "KPX/USBTools/LibUSB/Interface.h"
#include "KPX/USBTools/LibUSB/NoDeviceException.h"

#include <cstring>
#include <functional>

namespace {

using namespace libusbtest;
using namespace KPX::USBTools::LibUSB;

// Under a loaded sanitizer run the simulated camera can take several seconds
// to be listed; the tests wait for it with a generous bound measured by the
// clock, however long each check takes.
TEST(LibUSBTestWait, WaitsBeyondFiveSecondsForAConditionThatComesLate)
{
    typedef std::chrono::steady_clock Clock;
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(WaitFor([&] { return Clock::now() - start > std::chrono::milliseconds(6000); }));
    // Checks slower than the polling interval count with their full time.
    const Clock::time_point slowStart = Clock::now();
    EXPECT_FALSE(WaitFor(
        [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return false;
        },
        500));
    EXPECT_LT(Clock::now() - slowStart, std::chrono::milliseconds(5000));
}

// A camera the kernel has dropped while libusb still lists it: opening it
// and claiming on a handle opened before both tell it is gone.
TEST_F(LibUSBTest, ADisconnectedCameraIsReportedGone)
{
    auto camera = bus->Plug(u3vsim::CameraConfig());
    library = Library::Create();
    const auto info = Find(*camera);
    ASSERT_TRUE(info);
    const auto device = info->Open();
    bus->Disconnect(*camera);
    const struct
    {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"open", [&] { info->Open(); }, "Could not open libusb device (Result: LIBUSB_ERROR_NO_DEVICE)."},
        {"claim", [&] { device->ClaimInterface(0, 0); },
         "Could not claim interface (Result: LIBUSB_ERROR_NO_DEVICE)."},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        try {
            entry.call();
            ADD_FAILURE() << "succeeded";
        } catch (const NoDeviceException& e) {
            EXPECT_EQ(e.ToString(), entry.message);
        } catch (const KPX::System::Exception& e) {
            ADD_FAILURE() << e.ToString();
        }
    }
    bus->Unplug(*camera);
}

TEST_F(LibUSBTest, ClaimingTwiceFailsAndAClaimHeldElsewhereIsBusy)
{
    auto camera = bus->Plug(u3vsim::CameraConfig());
    library = Library::Create();
    const auto device = Open(*camera);
    ASSERT_TRUE(device);
    auto control = device->ClaimInterface(0, 0);
    EXPECT_EQ((*control->GetDescriptor())->bInterfaceNumber, 0);
    // Twice through one device: a broken precondition, not a busy device.
    try {
        device->ClaimInterface(0, 0);
        ADD_FAILURE() << "second claim succeeded";
    } catch (const Interface::DeviceBusyException&) {
        ADD_FAILURE() << "second claim reported busy";
    } catch (const KPX::System::Exception& e) {
        EXPECT_EQ(e.ToString(), "Unknown exception.");
    }
    // Through a second handle the kernel answers EBUSY.
    const auto other = Open(*camera);
    ASSERT_TRUE(other);
    try {
        other->ClaimInterface(0, 0);
        ADD_FAILURE() << "claim of a held interface succeeded";
    } catch (const Interface::DeviceBusyException& e) {
        EXPECT_EQ(e.ToString(), "Could not claim interface (Result: LIBUSB_ERROR_BUSY).");
    }
    camera->SetInterfaceBusy(2, true);
    EXPECT_THROW(device->ClaimInterface(2, 0), Interface::DeviceBusyException);
    EXPECT_EQ(RaisedText([&] { device->ClaimInterface(0, 1); }), "Unknown exception.");
    EXPECT_EQ(RaisedText([&] { device->ClaimInterface(7, 0); }), "Unknown exception.");

    // Released with its Interface: both handles may claim it again.
    control.reset();
    auto again = other->ClaimInterface(0, 0);
    EXPECT_TRUE(again);
    again.reset();
    EXPECT_TRUE(device->ClaimInterface(0, 0));
}

TEST_F(LibUSBTest, ConfigurationIsSelectedOnlyOnAnUnconfiguredDevice)
{
    u3vsim::CameraConfig config;
    config.configured = false;
    auto camera = bus->Plug(config);
    library = Library::Create();
    const auto device = Open(*camera);
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->GetActiveConfigDescriptor());
    EXPECT_EQ(RaisedText([&] { device->ClaimInterface(0, 0); }), "Unknown exception.");
    EXPECT_EQ(RaisedText([&] { device->SetConfiguration(0); }), "Unknown exception.");
    device->SetConfiguration(1);
    const auto active = device->GetActiveConfigDescriptor();
    ASSERT_TRUE(active);
    EXPECT_EQ((*active)->bConfigurationValue, 1);
    EXPECT_EQ(RaisedText([&] { device->SetConfiguration(1); }), "Unknown exception.");
    device->Unconfigure();
    EXPECT_FALSE(device->GetActiveConfigDescriptor());
}

TEST_F(LibUSBTest, EndpointsAreFoundByAddressOncePerInterface)
{
    auto camera = bus->Plug(u3vsim::CameraConfig());
    library = Library::Create();
    const auto device = Open(*camera);
    ASSERT_TRUE(device);
    const auto control = device->ClaimInterface(0, 0);
    const auto in = control->GetEndpoint(u3vsim::kControlInEndpoint);
    ASSERT_TRUE(in);
    EXPECT_EQ(in, control->GetEndpoint(u3vsim::kControlInEndpoint));
    EXPECT_EQ((*in->GetDescriptor())->wMaxPacketSize, 1024);
    EXPECT_FALSE(control->GetEndpoint(u3vsim::kStreamEndpoint));

    EXPECT_FALSE(in->IsHalted());
    in->SetHalt();
    EXPECT_TRUE(in->IsHalted());
    EXPECT_TRUE(camera->IsEndpointHalted(u3vsim::kControlInEndpoint));
    in->ClearHalt();
    EXPECT_FALSE(in->IsHalted());
}

// The emulated device node is a fifo, so libusb cannot map device memory.
TEST_F(LibUSBTest, BuffersFallBackToHeapMemory)
{
    auto camera = bus->Plug(u3vsim::CameraConfig());
    library = Library::Create();
    auto device = Open(*camera);
    ASSERT_TRUE(device);
    EXPECT_EQ(RaisedText([&] { device->Allocate(0); }), "Unknown exception.");
    auto buffer = device->Allocate(65536);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->GetSize(), 65536u);
    const auto* usbBuffer = dynamic_cast<const KPX::USBTools::LibUSB::Buffer*>(buffer.get());
    ASSERT_NE(usbBuffer, nullptr);
    EXPECT_FALSE(usbBuffer->IsDeviceMemory());
    std::memset(buffer->GetData(), 0x5A, 65536);
    // The buffer keeps its device open.
    boost::weak_ptr<Device> watched = device;
    device.reset();
    EXPECT_FALSE(watched.expired());
    buffer.reset();
    EXPECT_TRUE(watched.expired());
}

struct StringCase {
    std::vector<uint8_t> descriptor;
    const char* text; // nullptr: the read must fail
};

// String descriptors come from the device: odd, tiny and overlong ones.
TEST_F(LibUSBTest, StringDescriptorsOfOddAndTinyLengths)
{
    const StringCase cases[] = {
        {{2, 3}, ""},
        {{3, 3, 'A'}, nullptr},                          // odd bLength
        {{4, 3, 'A', 0}, "A"},
        {{4, 3, 'A'}, nullptr},                          // bLength beyond what arrived
        {{6, 3, 'A', 0}, nullptr},
        {{1}, nullptr},
        {{4, 4, 'A', 0}, nullptr},                       // not a string descriptor
        {{8, 3, 'A', 0, 0, 0, 'B', 0}, "A"},             // ends at the first 0 unit
        {{6, 3, 0x3D, 0xD8, 'C', 0}, "C"},               // a lone surrogate is dropped
        {{6, 3, 0xE9, 0x00, 0xAC, 0x20}, "\xC3\xA9\xE2\x82\xAC"},
    };
    u3vsim::CameraConfig config;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        config.rawStrings[static_cast<uint8_t>(20 + i)] = cases[i].descriptor;
    auto camera = bus->Plug(config);
    library = Library::Create();
    const auto device = Open(*camera);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->GetLanguageIds(), std::vector<std::uint16_t>{0x0409});
    EXPECT_EQ(device->GetStringDescriptor(u3vsim::kStrSerial), "SIM00001");
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const uint8_t index = static_cast<uint8_t>(20 + i);
        if (cases[i].text == nullptr)
            EXPECT_EQ(RaisedText([&] { device->GetStringDescriptor(index); }), "Unknown exception.") << i;
        else
            EXPECT_EQ(device->GetStringDescriptor(index), cases[i].text) << i;
    }
    EXPECT_EQ(RaisedText([&] { device->GetStringDescriptor(0, 0x409); }), "Unknown exception.");
    EXPECT_EQ(RaisedText([&] { device->GetStringDescriptor(1, 0); }), "Unknown exception.");
    // A missing descriptor is a stalled request.
    EXPECT_EQ(RaisedText([&] { device->GetStringDescriptor(99); }),
              "Control transfer not completed successfully (Result: 4).");
}

TEST_F(LibUSBTest, LanguageTablesWithoutLanguagesAreRefused)
{
    const std::vector<std::vector<uint8_t>> tables = {{2, 3}, {3, 3, 9}, {4, 3, 9}, {5, 3, 9, 4, 1}};
    library = Library::Create();
    for (const auto& table : tables) {
        u3vsim::CameraConfig config;
        config.rawStrings[0] = table;
        auto camera = bus->Plug(config);
        const auto device = Open(*camera);
        ASSERT_TRUE(device);
        EXPECT_EQ(RaisedText([&] { device->GetLanguageIds(); }), "Unknown exception.") << table.size();
        EXPECT_EQ(RaisedText([&] { device->GetStringDescriptor(1); }), "Unknown exception.");
    }
}

} // namespace
