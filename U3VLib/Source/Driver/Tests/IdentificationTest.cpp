// Identification of USB devices from their descriptors, through the real
// libusb on the mock bus: cameras, the loader device and what is refused.
#include "Driver/DeviceData.h"
#include "LibUSBTestBed.h"

#include <gtest/gtest.h>

namespace {

using KPX::U3VLib::LibUSB::DriverHandler;
typedef std::vector<uint8_t> Bytes;

// The left operand is taken by value, so a chain of + keeps extending one copy and leaves the
// named operands unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds the 18 bytes of a device descriptor. Fields of two bytes go low byte first, so vendor
// 0x1AB2 becomes B2 1A. The configuration count must match the number of Configuration() blocks
// appended after it.
Bytes DeviceDescriptor(uint8_t cls, uint8_t sub, uint8_t proto, uint16_t vendor, uint16_t product,
                       uint8_t configurations = 1)
{
    return {18, 1, 0x00, 0x03, cls, sub, proto, 9, uint8_t(vendor), uint8_t(vendor >> 8), uint8_t(product),
            uint8_t(product >> 8), 0, 1, 0, 0, 0, configurations};
}

Bytes Configuration(uint8_t value, uint8_t interfaces, const Bytes& body)
{
    // The total length covers the 9-byte header and all that follows it: a single loader interface
    // has 9 + 7 + 7 = 23 bytes, which gives 32. The interface count is passed separately and is
    // not derived from the body.
    const size_t total = 9 + body.size();
    return Bytes{9, 2, uint8_t(total), uint8_t(total >> 8), interfaces, value, 0, 0x80, 50} + body;
}

// The endpoint count is written as given, so the caller must append that many Endpoint()
// descriptors.
Bytes Interface(uint8_t number, uint8_t cls, uint8_t sub, uint8_t proto, uint8_t endpoints)
{
    return {9, 4, number, 0, endpoints, cls, sub, proto, 0};
}

// Builds a bulk endpoint. Bit 7 of the address gives the direction, so 0x81 is IN and 0x01 is OUT;
// a packet size of 1024 is stored as 00 04.
Bytes Endpoint(uint8_t address, uint16_t packetSize = 1024)
{
    return {7, 5, address, 2, uint8_t(packetSize), uint8_t(packetSize >> 8), 0};
}

// Only the two bytes that decide a case are parameters: the subtype at offset 2 and the serial
// number index at offset 17. The first byte must stay equal to the 20 bytes listed.
Bytes InfoDescriptor(uint8_t subtype = 1, uint8_t serialIndex = 6)
{
    return {20, 0x24, subtype, 0, 0, 1, 0, 0, 0, 1, 0, 7, 1, 2, 3, 4, 5, serialIndex, 8, 0x0F};
}

Bytes Camera() { return DeviceDescriptor(0xEF, 0x02, 0x01, 0x1AB2, 0x0100); }
// The extra bytes stand between the interface and its endpoints, which is where libusb attaches
// them to the interface. Passing extra replaces the default info descriptor and does not add to
// it.
Bytes Control(uint16_t packetSize = 1024, const Bytes& extra = InfoDescriptor(), uint8_t number = 0)
{
    return Interface(number, 0xEF, 0x05, 0x00, 2) + extra + Endpoint(0x81, packetSize) + Endpoint(0x01, packetSize);
}
Bytes Event(uint8_t number, uint8_t address) { return Interface(number, 0xEF, 0x05, 0x01, 1) + Endpoint(address); }
Bytes Stream(uint8_t number, uint8_t address) { return Interface(number, 0xEF, 0x05, 0x02, 1) + Endpoint(address); }
// Same vendor as Camera() but another product and class. One case below combines these ids with
// the camera class and expects a camera, so the ids alone do not make a loader.
Bytes Loader() { return DeviceDescriptor(0xFF, 0xFF, 0x01, 0x1AB2, 0xFF01); }
Bytes LoaderInterface(uint8_t number)
{
    return Interface(number, 0xFF, 0x00, 0x00, 2) + Endpoint(0x81, 512) + Endpoint(0x01, 512);
}

// One row of the table: the bytes to plug in and what identification must make of them. The event
// and stream columns count only when identified is true, and a null logged means that the log is
// not checked.
struct IdentificationCase
{
    const char* name;
    Bytes descriptors;
    bool identified;
    bool withInfoDescriptor;
    uint8_t event;  // 0: none
    uint8_t stream; // 0: none
    const char* logged;
};

// Maps an absent endpoint to 0, which cannot be mistaken for a real one because endpoint 0 never
// has an endpoint descriptor.
uint8_t AddressOf(const DriverHandler::DeviceData::Endpoint& endpoint)
{
    return endpoint ? (*endpoint)->bEndpointAddress : 0;
}

class IdentificationTest : public libusbtest::LibUSBTest
{
};

TEST_F(IdentificationTest, DecidesFromTheDescriptors)
{
    // A fault in the control interface refuses the whole device, while a fault in an event
    // interface only loses that endpoint. With two event interfaces at 0x82 and 0x84 the first is
    // kept and the stream stays 0. A first configuration with only a stream interface does not end
    // the search: the control interface is then found in the second.
    const IdentificationCase cases[] = {
        {"camera", Camera() + Configuration(1, 3, Control() + Event(1, 0x82) + Stream(2, 0x83)), true, true, 0x82,
         0x83, nullptr},
        {"control only", Camera() + Configuration(1, 1, Control()), true, true, 0, 0, nullptr},
        {"control interface not first", Camera() + Configuration(1, 2, Stream(0, 0x83) + Control(1024, InfoDescriptor(), 1)), false, false, 0,
         0, nullptr},
        {"control with two IN endpoints",
         Camera() + Configuration(1, 1, Interface(0, 0xEF, 0x05, 0x00, 2) + InfoDescriptor() + Endpoint(0x81) +
                                            Endpoint(0x82)),
         false, false, 0, 0, nullptr},
        {"other class-specific descriptor first",
         Camera() + Configuration(1, 1, Control(1024, InfoDescriptor(2) + InfoDescriptor())), true, true, 0, 0,
         nullptr},
        {"serial number index 0", Camera() + Configuration(1, 1, Control(1024, InfoDescriptor(1, 0))), false, false,
         0, 0, "Device identification error: Invalid custom descriptor passed."},
        {"packets of 0 bytes", Camera() + Configuration(1, 1, Control(0)), false, false, 0, 0, nullptr},
        {"shorter device info descriptor first",
         Camera() + Configuration(1, 1, Control(1024, Bytes{19, 0x24, 1, 0, 0, 1, 0, 0, 0, 1, 0, 7, 1, 2, 3, 4, 5,
                                                             6, 8} +
                                                           InfoDescriptor())),
         true, true, 0, 0, nullptr},
        {"event interface with two endpoints",
         Camera() + Configuration(1, 3, Control() + Interface(1, 0xEF, 0x05, 0x01, 2) + Endpoint(0x82) +
                                            Endpoint(0x02) + Stream(2, 0x83)),
         true, true, 0, 0x83, nullptr},
        {"event endpoint with packets of 0 bytes",
         Camera() + Configuration(1, 3, Control() + Interface(1, 0xEF, 0x05, 0x01, 1) + Endpoint(0x82, 0) +
                                            Stream(2, 0x83)),
         true, true, 0, 0x83, nullptr},
        {"two event interfaces", Camera() + Configuration(1, 3, Control() + Event(1, 0x82) + Event(2, 0x84)), true,
         true, 0x82, 0, nullptr},
        {"second configuration",
         DeviceDescriptor(0xEF, 0x02, 0x01, 0x1AB2, 0x0100, 2) + Configuration(1, 1, Stream(0, 0x83)) +
             Configuration(2, 2, Control() + Stream(1, 0x83)),
         true, true, 0, 0x83, nullptr},
        // The kernel keeps a configuration only up to a descriptor shorter
        // than its header: the rest of that configuration is not seen.
        {"descriptor of length 0 in the first of two configurations",
         DeviceDescriptor(0xEF, 0x02, 0x01, 0x1AB2, 0x0100, 2) +
             Configuration(1, 2, Stream(0, 0x83) + Bytes{0, 0x24} + Control(1024, InfoDescriptor(), 1)) +
             Configuration(2, 2, Control() + Stream(1, 0x83)),
         true, true, 0, 0x83, nullptr},
        {"descriptor of length 0 after the control interface",
         Camera() + Configuration(1, 3, Control() + Bytes{0, 0} + Event(1, 0x82) + Stream(2, 0x83)), true, true, 0,
         0, nullptr},
        {"loader", Loader() + Configuration(1, 1, LoaderInterface(0)), true, false, 0, 0, nullptr},
        {"loader with two interfaces", Loader() + Configuration(1, 2, LoaderInterface(0) + LoaderInterface(1)),
         false, false, 0, 0, nullptr},
        {"loader ids with camera class", DeviceDescriptor(0xEF, 0x02, 0x01, 0x1AB2, 0xFF01) +
                                             Configuration(1, 1, Control()),
         true, true, 0, 0, nullptr},
        {"other device", DeviceDescriptor(0x00, 0x00, 0x00, 0x1234, 0x5678) + Configuration(1, 1, Control()), false,
         false, 0, 0, nullptr},
    };
    library = KPX::USBTools::LibUSB::Library::Create();
    unsigned serial = 0;
    for (const IdentificationCase& c : cases) {
        SCOPED_TRACE(c.name);
        u3vsim::CameraConfig config;
        config.rawDescriptors = c.descriptors;
        // Serial number and GUID differ from row to row (ID1, ID2 and so on), so a device cannot
        // be confused with that of an earlier row.
        config.serialNumber = "ID" + std::to_string(++serial);
        config.guid = config.serialNumber;
        const auto camera = bus->Plug(config);
        const auto info = Find(*camera);
        // A device that is not found ends the whole test, not just this row, because there would
        // be nothing to identify; the trace above names the row.
        ASSERT_TRUE(info);
        const auto data = DriverHandler::IdentifyDevice(info);
        EXPECT_EQ(static_cast<bool>(data), c.identified);
        // A refused device yields a null result, so its getters must not be called.
        if (data) {
            EXPECT_EQ(static_cast<bool>(data->GetDeviceInfoDescriptor()), c.withInfoDescriptor);
            // The control addresses are fixed for all rows because Control() and LoaderInterface()
            // build the same pair.
            EXPECT_EQ(AddressOf(data->GetControlIn()), 0x81);
            EXPECT_EQ(AddressOf(data->GetControlOut()), 0x01);
            EXPECT_EQ(AddressOf(data->GetEvent()), c.event);
            EXPECT_EQ(AddressOf(data->GetStream()), c.stream);
        }
        if (c.logged != nullptr) {
            EXPECT_TRUE(logger->Contains(c.logged));
        }
        // The device leaves the bus before the next row plugs its own. The info and data of this
        // row are still alive here and go at the end of the loop body.
        bus->Unplug(*camera);
    }
}

} // namespace
