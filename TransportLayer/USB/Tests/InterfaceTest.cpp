// LorixUSBTL.cti over simulated cameras on the mock USB bus: the System's one
// interface.
#include "KPX/TransportLayer/USB/ModuleRegisterMap.h"
#include "LoadedProducer.h"
#include "MockUsbBus.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Drives the loaded producer through its exported calls, from library start to event records, with
// simulated cameras on a mock bus standing in for hardware. The base fixture makes the bus, starts
// the library and opens the system; the derived one plugs two cameras first and then opens the
// interface. Lists are snapshots: the tests refresh them before reading counts or IDs, while
// unplugging is noticed asynchronously and has to be waited for. The helpers return the producer's
// last error text in place of a value, so a failed call shows up in the comparison itself.
class USBInterface : public ::testing::Test
{
protected:
    // A bus that already exists is kept: the derived fixture's Plug makes one before this runs,
    // and a new one here would drop the cameras already on it.
    void SetUp() override
    {
        // The bus must exist before libusb starts at TLOpen.
        if (!bus)
            bus.reset(new u3vsim::MockUsbBus());
        ASSERT_TRUE(bus->IsActive()) << "run under libumockdev-preload.so.0";
        ASSERT_EQ(P().GCInitLib(), GC_ERR_SUCCESS);
        ASSERT_EQ(P().TLOpen(&system), GC_ERR_SUCCESS) << LastError();
    }
    void TearDown() override
    {
        // No test closes the system handle, so this one call has to end whatever is still open.
        // The library goes before the bus, the reverse of SetUp, because libusb was started on top
        // of that bus.
        EXPECT_EQ(P().GCCloseLib(), GC_ERR_SUCCESS);
        bus.reset();
    }

    // Lets one comparison check both result and text: on failure the error text takes the place of
    // the value and appears in the test's output.
    std::string Text(GC_ERROR code, const std::string& text) { return code == GC_ERR_SUCCESS ? text : LastError(); }

    // Null until SetUp or the first Plug, whichever comes first.
    std::unique_ptr<u3vsim::MockUsbBus> bus;
    TL_HANDLE system = nullptr;
};

TEST_F(USBInterface, SystemListsOneInterfaceAfterTheUpdate)
{
    std::uint32_t count = 7;
    // The count is refused until the first list update, even though the interface itself is fixed.
    // The update below must therefore come after this check.
    EXPECT_EQ(P().TLGetNumInterfaces(system, &count), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(LastError(), "-1014: Invalid without interface list update. - Error: Not Available (-1014)");
    bool8_t changed = 0;
    ASSERT_EQ(P().TLUpdateInterfaceList(system, &changed, 0), GC_ERR_SUCCESS);
    // The first update goes from no list to one entry, which counts as a change. The flag starts
    // at 0, so the 1 must come from the call.
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(P().TLGetNumInterfaces(system, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);

    char id[64] = {};
    std::size_t size = sizeof id;
    ASSERT_EQ(P().TLGetInterfaceID(system, 0, id, &size), GC_ERR_SUCCESS) << LastError();
    EXPECT_STREQ(id, "LorixUSBInterface_0x0");
    // The size is the buffer's capacity on the way in and the used length on the way out, so it is
    // set again before each call that reuses it.
    size = sizeof id;
    // With one interface listed, index 0 is the last valid one and 1 is the first past the end.
    EXPECT_EQ(P().TLGetInterfaceID(system, 1, id, &size), GC_ERR_INVALID_INDEX);
    EXPECT_EQ(LastError(), "-1017: Invalid index passed. - Error: Invalid Index (-1017)");

    const struct
    {
        INTERFACE_INFO_CMD command;
        const char* text;
    } kInfo[] = {{INTERFACE_INFO_ID, "LorixUSBInterface_0x0"},
                 {INTERFACE_INFO_DISPLAYNAME, "KPX USB Interface"},
                 {INTERFACE_INFO_TLTYPE, "U3V"}};
    // Buffer, size and type are fresh in each pass, so a call that writes nothing cannot pass on
    // the previous entry's results.
    for (const auto& entry : kInfo) {
        char text[64] = {};
        size = sizeof text;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        const GC_ERROR code =
            P().TLGetInterfaceInfo(system, "LorixUSBInterface_0x0", entry.command, &type, text, &size);
        EXPECT_EQ(Text(code, text), entry.text);
        EXPECT_EQ(type, INFO_DATATYPE_STRING);
    }
    char text[64];
    size = sizeof text;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    EXPECT_EQ(P().TLGetInterfaceInfo(system, "OtherInterface", INTERFACE_INFO_ID, &type, text, &size),
              GC_ERR_INVALID_ID);
    EXPECT_EQ(LastError(), "-1007: Invalid ID passed. - Error: Invalid ID (-1007)");

    // The TLPort register of the interface's name.
    char name[256] = {};
    size = sizeof name;
    // The same two strings as above, read this time through the system's register port instead of
    // the info call; both ways must agree.
    ASSERT_EQ(P().GCReadPort(system, 0x010D0000, name, &size), GC_ERR_SUCCESS) << LastError();
    EXPECT_STREQ(name, "KPX USB Interface");
    size = sizeof name;
    ASSERT_EQ(P().GCReadPort(system, 0x010C0000, name, &size), GC_ERR_SUCCESS) << LastError();
    EXPECT_STREQ(name, "LorixUSBInterface_0x0");
}

// The interface opened over two plugged cameras, its device list updated.
class USBInterfaceDevices : public USBInterface
{
protected:
    // The cameras are plugged before the base SetUp, so they are on the bus when the library
    // starts. The device list is left to each test to update, because some of them check what the
    // interface answers before that.
    void SetUp() override
    {
        first = Plug("SIM00001", "1AB200000001");
        second = Plug("SIM00002", "1AB200000002");
        // A fatal assertion only leaves the function it is in. Without this wrapper a failed base
        // SetUp would carry on here with a null system handle.
        ASSERT_NO_FATAL_FAILURE(USBInterface::SetUp());
        ASSERT_EQ(P().TLUpdateInterfaceList(system, nullptr, 0), GC_ERR_SUCCESS);
        ASSERT_EQ(P().TLOpenInterface(system, "LorixUSBInterface_0x0", &interface), GC_ERR_SUCCESS) << LastError();
    }

    // Can run before SetUp has made the bus, hence the check. The GUID shows up in the device ID
    // behind a DEV_ prefix: 1AB200000002 is listed as DEV_1AB200000002.
    std::shared_ptr<u3vsim::SimulatedCamera> Plug(const std::string& serial, const std::string& guid)
    {
        if (!bus)
            bus.reset(new u3vsim::MockUsbBus());
        u3vsim::CameraConfig config;
        config.serialNumber = serial;
        config.guid = guid;
        // The last character of the serial number tells the cameras apart: SIM00001 becomes Cam1.
        config.userDefinedName = "Cam" + serial.substr(serial.size() - 1);
        return bus->Plug(config);
    }

    // Counts the stored list only; a newly plugged camera appears after the next
    // IFUpdateDeviceList. A refused call fails the test without stopping it and yields 0.
    std::uint32_t Count()
    {
        std::uint32_t count = 0;
        EXPECT_EQ(P().IFGetNumDevices(interface, &count), GC_ERR_SUCCESS) << LastError();
        return count;
    }

    // Returns the error text in place of an ID, so a test can compare a refusal directly. Two
    // failed calls would give equal strings, which a check for different IDs catches.
    std::string DeviceID(std::uint32_t index)
    {
        char id[256] = {};
        std::size_t size = sizeof id;
        const GC_ERROR code = P().IFGetDeviceID(interface, index, id, &size);
        return code == GC_ERR_SUCCESS ? std::string(id) : LastError();
    }

    // IFGetDeviceInfo as text, a number or the error.
    std::string DeviceInfo(const std::string& id, std::int32_t command)
    {
        char buffer[256] = {};
        std::size_t size = sizeof buffer;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        const GC_ERROR code = P().IFGetDeviceInfo(interface, id.c_str(), command, &type, buffer, &size);
        if (code != GC_ERR_SUCCESS)
            return LastError();
        // Only 32-bit integers are turned into decimal text, so an access status of 1 comes back
        // as "1". Other types are taken as strings, ended at the latest by the zeroed buffer.
        if (type == INFO_DATATYPE_INT32)
            return std::to_string(*reinterpret_cast<const std::int32_t*>(buffer));
        return buffer;
    }

    std::shared_ptr<u3vsim::SimulatedCamera> first;
    std::shared_ptr<u3vsim::SimulatedCamera> second;
    IF_HANDLE interface = nullptr;
};

TEST_F(USBInterfaceDevices, ListsTwoCamerasAndAHotPluggedThirdSetsTheChangedFlag)
{
    std::uint32_t count = 0;
    EXPECT_EQ(P().IFGetNumDevices(interface, &count), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(LastError(), "-1014: Invalid without device list update. - Error: Not Available (-1014)");
    bool8_t changed = 0;
    ASSERT_EQ(P().IFUpdateDeviceList(interface, &changed, 0), GC_ERR_SUCCESS) << LastError();
    EXPECT_EQ(Count(), 2u);
    EXPECT_NE(DeviceID(0), DeviceID(1));
    EXPECT_EQ(DeviceID(2), "-1017: Invalid index passed. - Error: Invalid Index (-1017)");
    // Nothing was plugged since the last update, so no change is reported. The timeout is an hour
    // in milliseconds: an update that waited for a change instead of returning would be plain to
    // see.
    ASSERT_EQ(P().IFUpdateDeviceList(interface, &changed, 3600000), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 0);

    const auto third = Plug("SIM00003", "1AB200000003");
    bool listed = false;
    // Hot plugging is noticed asynchronously, so the list is polled, with up to 500 pauses of 10
    // ms, about five seconds. The loop ends at the first update that shows three cameras, which
    // leaves that update's own flag in changed for the check below.
    for (int i = 0; i < 500 && !listed; ++i) {
        ASSERT_EQ(P().IFUpdateDeviceList(interface, &changed, 0), GC_ERR_SUCCESS);
        listed = Count() == 3;
        if (!listed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(listed);
    EXPECT_EQ(changed, 1);
}

TEST_F(USBInterfaceDevices, DeviceInfoCodes)
{
    ASSERT_EQ(P().IFUpdateDeviceList(interface, nullptr, 0), GC_ERR_SUCCESS);
    const std::string id = DeviceID(0);
    // The order of the list is not assumed: the first entry may be either camera, and the serial
    // number decides which port, name and camera object the later checks expect.
    const std::string serial = DeviceInfo(id, DEVICE_INFO_SERIAL_NUMBER);
    const struct
    {
        std::int32_t command;
        std::string expected;
    } kCases[] = {
        {DEVICE_INFO_ID, id},
        {DEVICE_INFO_VENDOR, "Lorix"},
        {DEVICE_INFO_MODEL, "SimCam U3"},
        {DEVICE_INFO_TLTYPE, "U3V"},
        {DEVICE_INFO_DISPLAYNAME, "Lorix SimCam U3"},
        {DEVICE_INFO_ACCESS_STATUS, "1"},
        {1000, serial},
        {1001, "-1014: No driver path available. - Error: Not Available (-1014)"},
        // Bus and port: the cameras sit on the ports in the order they were plugged.
        {1002, "//" + std::to_string(first->BusNumber()) + (serial == "SIM00001" ? "/1" : "/2")},
        {DEVICE_INFO_VERSION, "-1003: Unsupported info requested. - Error: Not Implemented (-1003)"},
    };
    for (const auto& entry : kCases) {
        SCOPED_TRACE(entry.command);
        EXPECT_EQ(DeviceInfo(id, entry.command), entry.expected);
    }
    EXPECT_TRUE(serial == "SIM00001" || serial == "SIM00002") << serial;
    // Position 7 is the last of the serial number's eight characters, so SIM00002 gives Cam2,
    // matching the name Plug built.
    EXPECT_EQ(DeviceInfo(id, DEVICE_INFO_USER_DEFINED_NAME), "Cam" + serial.substr(7));
    // A serial number stands for the device's ID.
    EXPECT_EQ(DeviceInfo(serial, DEVICE_INFO_ID), id);
    EXPECT_EQ(DeviceInfo("nothing", DEVICE_INFO_ID),
              "-1007: No device available with the given ID. - Error: Invalid ID (-1007)");
    // Unplugged after the update: gone for the access status, still in the snapshot.
    bus->Unplug(serial == "SIM00001" ? *first : *second);
    // The status follows the unplugging without a list update, but only once the driver side has
    // noticed it, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return DeviceInfo(id, DEVICE_INFO_ACCESS_STATUS) == "3"; }));
    EXPECT_EQ(DeviceInfo(id, DEVICE_INFO_MODEL), "SimCam U3");
}

// A device closed through its own handle leaves the interface at the next
// list update: its handle is then stale, and the camera opens again.
TEST_F(USBInterfaceDevices, DeviceClosedThroughItsHandleIsPurgedByTheNextUpdate)
{
    ASSERT_EQ(P().IFUpdateDeviceList(interface, nullptr, 0), GC_ERR_SUCCESS);
    const std::string id = DeviceID(0);
    DEV_HANDLE device = nullptr;
    ASSERT_EQ(P().IFOpenDevice(interface, id.c_str(), DEVICE_ACCESS_EXCLUSIVE, &device), GC_ERR_SUCCESS)
        << LastError();
    ASSERT_EQ(P().DevClose(device), GC_ERR_SUCCESS) << LastError();
    // This update does the purging. The handle is tried only after it, and the ID read before it
    // must still open the camera.
    ASSERT_EQ(P().IFUpdateDeviceList(interface, nullptr, 0), GC_ERR_SUCCESS);
    char text[256] = {};
    std::size_t size = sizeof text;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    EXPECT_EQ(P().DevGetInfo(device, DEVICE_INFO_ID, &type, text, &size), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "-1006: Invalid handle passed. - Error: Invalid Handle (-1006)");

    DEV_HANDLE again = nullptr;
    ASSERT_EQ(P().IFOpenDevice(interface, id.c_str(), DEVICE_ACCESS_EXCLUSIVE, &again), GC_ERR_SUCCESS)
        << LastError();
    EXPECT_EQ(P().DevClose(again), GC_ERR_SUCCESS);
}

// Closing the interface closes the devices opened through it: their handles
// go, and the camera opens again through the interface opened anew.
TEST_F(USBInterfaceDevices, InterfaceCloseTakesItsOpenDevicesAlong)
{
    ASSERT_EQ(P().IFUpdateDeviceList(interface, nullptr, 0), GC_ERR_SUCCESS);
    const std::string id = DeviceID(0);
    DEV_HANDLE device = nullptr;
    ASSERT_EQ(P().IFOpenDevice(interface, id.c_str(), DEVICE_ACCESS_EXCLUSIVE, &device), GC_ERR_SUCCESS)
        << LastError();
    ASSERT_EQ(P().IFClose(interface), GC_ERR_SUCCESS) << LastError();
    char text[256] = {};
    std::size_t size = sizeof text;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // Only the interface was closed, never the device, yet the device's handle must already be
    // unknown.
    EXPECT_EQ(P().DevGetInfo(device, DEVICE_INFO_ID, &type, text, &size), GC_ERR_INVALID_HANDLE);

    // Overwrites the closed handle. The interface opened anew gets a list update of its own before
    // the camera is opened by the ID read earlier.
    ASSERT_EQ(P().TLOpenInterface(system, "LorixUSBInterface_0x0", &interface), GC_ERR_SUCCESS)
        << LastError();
    ASSERT_EQ(P().IFUpdateDeviceList(interface, nullptr, 0), GC_ERR_SUCCESS);
    DEV_HANDLE again = nullptr;
    ASSERT_EQ(P().IFOpenDevice(interface, id.c_str(), DEVICE_ACCESS_EXCLUSIVE, &again), GC_ERR_SUCCESS)
        << LastError();
    EXPECT_EQ(P().DevClose(again), GC_ERR_SUCCESS) << LastError();
}

// The access status read on one thread while another opens and closes the
// camera: a close gives the status back on a release thread of its own, and
// the thread sanitizer's build sees whether that write races the read.
TEST_F(USBInterfaceDevices, AccessStatusReadWhileAnotherThreadOpensAndCloses)
{
    constexpr int kRounds = 20;
    ASSERT_EQ(P().IFUpdateDeviceList(interface, nullptr, 0), GC_ERR_SUCCESS);
    const std::string id = DeviceID(0);
    std::atomic<bool> opening{true};
    std::atomic<int> reads{0};
    // Needs no atomic: only the reader thread writes it, and this thread looks at it after the
    // join. It keeps the first odd status, which may also be an error text, since DeviceInfo
    // returns those as well.
    std::string unexpected;
    std::thread reader([&] {
        while (opening.load()) {
            const std::string status = DeviceInfo(id, DEVICE_INFO_ACCESS_STATUS);
            // Available, busy while a pass sees the open before it is recorded, or open.
            if (status != "1" && status != "4" && status != "5" && unexpected.empty())
                unexpected = status;
            ++reads;
        }
    });
    // Each round also waits for a read, however slow the reader: the reads go on beside them.
    const auto openAndClose = [&]() -> std::string {
        for (int round = 0; round < kRounds; ++round) {
            const int before = reads.load();
            DEV_HANDLE device = nullptr;
            if (P().IFOpenDevice(interface, id.c_str(), DEVICE_ACCESS_EXCLUSIVE, &device) != GC_ERR_SUCCESS ||
                P().DevClose(device) != GC_ERR_SUCCESS)
                return LastError();
            // Two more reads are needed, because the first one counted may have begun before the
            // round did. With before at 10, the read that makes it 11 could be an old one, but the
            // read that makes it 12 started within the round.
            if (!WaitUntil([&] { return reads.load() > before + 1; }, 30))
                return "no read";
        }
        return "";
    };
    // The rounds report failure as a string instead of asserting. A fatal assertion here would
    // leave the test with the reader still joinable, and destroying such a std::thread ends the
    // whole process.
    const std::string failure = openAndClose();
    // Must come before the join, as the reader loops until it sees this flag.
    opening = false;
    reader.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(unexpected, "");
    // Given back by the last close.
    EXPECT_TRUE(WaitUntil([&] { return DeviceInfo(id, DEVICE_INFO_ACCESS_STATUS) == "1"; }));
}

// IFOpenDevice looks the text up in the present list: what names no device
// there is refused by the interface itself.
TEST_F(USBInterfaceDevices, OpenOfAnUnknownIDIsRefusedByTheInterface)
{
    ASSERT_EQ(P().IFUpdateDeviceList(interface, nullptr, 0), GC_ERR_SUCCESS);
    const std::string id = DeviceID(0);
    const std::string unknown = "-1007: No device available with the given ID. - Error: Invalid ID (-1007)";
    const char* const kTexts[] = {"DEV_UNKNOWN", "nothing", ""};
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        DEV_HANDLE device = nullptr;
        EXPECT_EQ(P().IFOpenDevice(interface, text, DEVICE_ACCESS_EXCLUSIVE, &device), GC_ERR_INVALID_ID);
        EXPECT_EQ(LastError(), unknown);
        // A refused open must leave the caller's handle as it was, here null.
        EXPECT_EQ(device, nullptr);
    }
    // Listed in the stored snapshot but unplugged since: refused as well.
    bus->Unplug(DeviceInfo(id, DEVICE_INFO_SERIAL_NUMBER) == "SIM00001" ? *first : *second);
    // Without this wait the open could run before the unplugging is noticed and still succeed. The
    // list is deliberately not updated, so the ID stays in the snapshot.
    ASSERT_TRUE(WaitUntil([&] { return DeviceInfo(id, DEVICE_INFO_ACCESS_STATUS) == "3"; }));
    DEV_HANDLE device = nullptr;
    EXPECT_EQ(P().IFOpenDevice(interface, id.c_str(), DEVICE_ACCESS_EXCLUSIVE, &device), GC_ERR_INVALID_ID);
    EXPECT_EQ(LastError(), unknown);
}

// Every InterfacePort register before and after DeviceUpdateList through its
// register, with the selector on the second camera.
TEST_F(USBInterfaceDevices, InterfacePortRegisters)
{
    using KPX::TransportLayer::USB::kInterfaceRegisterMap;
    // The four raw bytes of a number, as a register returns them. The explicit length keeps the
    // zero bytes, at which a plain C string would end.
    auto n = [](std::int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    const std::string refused = "-1009: Register not accessible. - Error: Invalid Parameter (-1009)";
    // Hides the fixture's camera of the same name: within this test, second is the ID text.
    const std::string second = "DEV_1AB200000002";
    // Each pair holds the value before the update and the one after it. The map is not const
    // because the selector's later value is known only once the list order is.
    std::map<std::string, std::pair<std::string, std::string>> kExpected = {
        {"InterfaceID", {"LorixUSBInterface_0x0", "LorixUSBInterface_0x0"}},
        {"InterfaceDisplayName", {"KPX USB Interface", "KPX USB Interface"}},
        {"DeviceCount", {refused, n(2)}},
        {"DeviceUpdateListReg", {n(0), n(0)}},
        {"DeviceSelectorReg", {refused, n(1)}},
        {"DeviceID", {refused, second}},
        {"DeviceDisplayName", {refused, "Lorix SimCam U3"}},
        {"DeviceVendorName", {refused, "Lorix"}},
        {"DeviceModelName", {refused, "SimCam U3"}},
        {"DeviceAccessStatusReg", {refused, n(1)}},
        {"DeviceListUpdatedReg", {n(0), n(1)}},
        {"DeviceDriverPath", {refused, "-1014: No driver path available. - Error: Not Available (-1014)"}},
        {"DeviceLocation", {refused, "//" + std::to_string(first->BusNumber()) + "/2"}},
        {"InquiryReg", {"-1005: Device list not updated. - Error: Access Denied (-1005)", n(2)}},
    };
    // Together with the lookup by name in readAll, this ties the table to the register map: a
    // register added, removed or renamed there fails the test until the table follows.
    ASSERT_EQ(kInterfaceRegisterMap.count, kExpected.size());
    auto readAll = [&](bool updated) {
        for (std::size_t i = 0; i < kInterfaceRegisterMap.count; ++i) {
            const auto& slot = kInterfaceRegisterMap.slots[i];
            SCOPED_TRACE(std::string(slot.node) + (updated ? " after" : " before"));
            std::string bytes(slot.length, '\0');
            std::size_t size = bytes.size();
            const GC_ERROR code = P().GCReadPort(interface, slot.address, &bytes[0], &size);
            // Text registers are compared up to their first zero byte, numeric ones over their
            // full length. Refusals are compared by their error text.
            const std::string got = code != GC_ERR_SUCCESS ? LastError()
                                    : slot.text            ? std::string(bytes.c_str())
                                                           : bytes;
            const std::string& expected = updated ? kExpected.at(slot.node).second : kExpected.at(slot.node).first;
            EXPECT_EQ(got, expected);
        }
    };
    // Has to run before the write below, which updates the list and opens up the refused
    // registers.
    readAll(false);
    std::int32_t value = 1;
    std::size_t size = 4;
    ASSERT_EQ(P().GCWritePort(interface, 0x01040000, &value, &size), GC_ERR_SUCCESS) << LastError();
    // With two cameras the selector takes 0 and 1, so 2 is the first value too high and -1 the
    // first too low.
    value = 2;
    // The port reports a refused write as a value it cannot take.
    EXPECT_EQ(P().GCWritePort(interface, 0x01050000, &value, &size), GC_ERR_INVALID_VALUE);
    value = -1;
    EXPECT_EQ(P().GCWritePort(interface, 0x01050000, &value, &size), GC_ERR_INVALID_VALUE);
    // The second camera's place in the list.
    std::int32_t index = DeviceID(0) == second ? 0 : 1;
    // The list order is not fixed, so the selector is set to wherever the second camera landed,
    // and the expected value is changed to match before everything is read again.
    ASSERT_EQ(P().GCWritePort(interface, 0x01050000, &index, &size), GC_ERR_SUCCESS) << LastError();
    kExpected["DeviceSelectorReg"].second = n(index);
    readAll(true);

    // Each update selects the first device again.
    index = 1;
    // Selects 1 so that the 0 read back after the update can only come from the update, even if
    // the second camera was at place 0 above.
    ASSERT_EQ(P().GCWritePort(interface, 0x01050000, &index, &size), GC_ERR_SUCCESS) << LastError();
    ASSERT_EQ(P().IFUpdateDeviceList(interface, nullptr, 0), GC_ERR_SUCCESS);
    size = 4;
    ASSERT_EQ(P().GCReadPort(interface, 0x01050000, &index, &size), GC_ERR_SUCCESS) << LastError();
    EXPECT_EQ(index, 0);

    TL_HANDLE parent = nullptr;
    ASSERT_EQ(P().IFGetParentTL(interface, &parent), GC_ERR_SUCCESS) << LastError();
    EXPECT_EQ(parent, system);

    // IFGetInfo on the interface itself: the size first, then the text and its type.
    const struct
    {
        INTERFACE_INFO_CMD command;
        std::string text;
    } kInfo[] = {{INTERFACE_INFO_ID, "LorixUSBInterface_0x0"},
                 {INTERFACE_INFO_DISPLAYNAME, "KPX USB Interface"},
                 {INTERFACE_INFO_TLTYPE, "U3V"}};
    for (const auto& entry : kInfo) {
        SCOPED_TRACE(entry.command);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        std::size_t needed = 0;
        ASSERT_EQ(P().IFGetInfo(interface, entry.command, &type, nullptr, &needed), GC_ERR_SUCCESS) << LastError();
        // The reported size includes the terminating zero: U3V needs 4 bytes.
        EXPECT_EQ(needed, entry.text.size() + 1);
        EXPECT_EQ(type, INFO_DATATYPE_STRING);
        // Filled with x so that the final zero compared below must have been written by the call.
        std::string text(needed, 'x');
        type = INFO_DATATYPE_UNKNOWN;
        ASSERT_EQ(P().IFGetInfo(interface, entry.command, &type, &text[0], &needed), GC_ERR_SUCCESS) << LastError();
        EXPECT_EQ(text, entry.text + '\0');
        EXPECT_EQ(type, INFO_DATATYPE_STRING);
    }
}

// The next device-change record of the interface's event 1001 as (ID, change, state).
std::tuple<std::string, std::uint32_t, std::uint32_t> NextChange(EVENT_HANDLE event)
{
    // A record is 264 bytes: the ID text in the first 256, then the change mask at 256 and the new
    // state at 260, four bytes each.
    char record[264] = {};
    std::size_t size = sizeof record;
    // A timeout or error comes back as the error text with both numbers zero. Callers compare it
    // like a record, and changesUntil takes the zero change as its sign to stop.
    if (P().EventGetData(event, record, &size, 5000) != GC_ERR_SUCCESS)
        return std::make_tuple(LastError(), 0u, 0u);
    EXPECT_EQ(size, 264u);
    std::uint32_t change = 0;
    std::uint32_t state = 0;
    std::memcpy(&change, record + 256, 4);
    std::memcpy(&state, record + 260, 4);
    return std::make_tuple(std::string(record), change, state);
}

// Each step's records in order, and nothing in between: the event was
// registered after the list settled, so nothing older is queued.
TEST_F(USBInterfaceDevices, DeviceChangesBecomeEvent1001Records)
{
    const std::string id = "DEV_1AB200000002";
    // Settled: the driver handler has found the camera accessible.
    ASSERT_TRUE(WaitUntil([&] { return DeviceInfo(id, DEVICE_INFO_ACCESS_STATUS) == "1"; }));
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(P().GCRegisterEvent(interface, EVENT_TYPE(1001), &event), GC_ERR_SUCCESS) << LastError();
    typedef std::tuple<std::string, std::uint32_t, std::uint32_t> Record;
    std::shared_ptr<u3vsim::SimulatedCamera> replacement;
    // The steps build on each other and must stay in order. In the expected records the change
    // holds the bits that differ between old and new state: an accessible camera leaving goes from
    // 3 to 0 (change 3), a busy one arriving from 0 to 1 (change 1) and leaving again from 1 to 0
    // (change 1), and a free one arriving from 0 to 3 (change 3).
    const struct
    {
        const char* change;
        std::function<void()> act;
        std::vector<Record> records;
    } kSteps[] = {
        {"unplug", [&] { bus->Unplug(*second); }, {Record(id, 3, 0)}},
        {"busy arrival",
         [&] {
             second->SetInterfaceBusy(0, true);
             bus->Replug(*second);
         },
         {Record(id, 1, 1)}},
        {"busy unplug", [&] { bus->Unplug(*second); }, {Record(id, 1, 0)}},
        // Another camera with the same GUID: the ID now names it.
        {"replaced ID", [&] { replacement = Plug("SIM00009", "1AB200000002"); }, {Record(id, 3, 3)}},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.change);
        step.act();
        for (const Record& expected : step.records)
            EXPECT_EQ(NextChange(event), expected);
    }
    // Device info comes from the stored list, so the ID shows the replacement's serial number only
    // after this update.
    ASSERT_EQ(P().IFUpdateDeviceList(interface, nullptr, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(DeviceInfo(id, DEVICE_INFO_SERIAL_NUMBER), "SIM00009");

    // Info 1001 to 1003 of a record read back its fields.
    bus->Unplug(*replacement);
    char record[264] = {};
    std::size_t size = sizeof record;
    // Read directly instead of through NextChange, because the info calls below need the record's
    // raw bytes.
    ASSERT_EQ(P().EventGetData(event, record, &size, 5000), GC_ERR_SUCCESS) << LastError();
    for (const auto& info : {std::make_pair(1002, 3u), std::make_pair(1003, 0u)}) {
        // Starts at 7, which is neither expected value, so the call must have written the result.
        std::uint32_t mask = 7;
        std::size_t maskSize = sizeof mask;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        ASSERT_EQ(P().EventGetDataInfo(event, record, size, EVENT_DATA_INFO_CMD(info.first), &type, &mask, &maskSize),
                  GC_ERR_SUCCESS);
        EXPECT_EQ(mask, info.second) << info.first;
    }
    char text[300] = {};
    std::size_t textSize = sizeof text;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    ASSERT_EQ(P().EventGetDataInfo(event, record, size, EVENT_DATA_INFO_CMD(1001), &type, text, &textSize),
              GC_ERR_SUCCESS);
    EXPECT_STREQ(text, id.c_str());

    // IFClose ends the event with its interface; the interface opened again
    // hands out only the changes after its own registration.
    ASSERT_EQ(P().IFClose(interface), GC_ERR_SUCCESS);
    size = sizeof record;
    EXPECT_EQ(P().EventGetData(event, record, &size, 0), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "-1006: Invalid handle passed. - Error: Invalid Handle (-1006)");
    ASSERT_EQ(P().TLOpenInterface(system, "LorixUSBInterface_0x0", &interface), GC_ERR_SUCCESS)
        << LastError();
    ASSERT_EQ(P().GCRegisterEvent(interface, EVENT_TYPE(1001), &event), GC_ERR_SUCCESS) << LastError();
    // Cleared before the camera returns; still busy, it would arrive as change 1 and state 1
    // instead of 3 and 3.
    second->SetInterfaceBusy(0, false);
    bus->Replug(*second);
    EXPECT_EQ(NextChange(event), Record(id, 3, 3));
}

// Changes reach only a registered event 1001: what happened before the
// registration, or between two, is not handed out afterwards. The driver
// handler signals a pass's changes before its next pass, so once the list
// shows a later change, the earlier one has been signalled.
TEST_F(USBInterfaceDevices, ChangesWhileUnregisteredAreDropped)
{
    const std::string firstID = "DEV_1AB200000001";
    const std::string secondID = "DEV_1AB200000002";
    // Updates the list and then searches that same snapshot, so polling it with WaitUntil sees
    // cameras come and go.
    const auto listed = [&](const std::string& id) {
        if (P().IFUpdateDeviceList(interface, nullptr, 0) != GC_ERR_SUCCESS)
            return false;
        const std::uint32_t count = Count();
        for (std::uint32_t i = 0; i < count; ++i)
            if (DeviceID(i) == id)
                return true;
        return false;
    };
    // The records up to the first about `until`, by device ID.
    const auto changesUntil = [&](EVENT_HANDLE event, const std::string& until) {
        std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> seen;
        // Stops after 20 records at the latest, so a stream that never names the wanted device
        // cannot keep the test running.
        for (int i = 0; i < 20; ++i) {
            seen.push_back(NextChange(event));
            if (std::get<0>(seen.back()) == until || std::get<1>(seen.back()) == 0)
                break;
        }
        return seen;
    };
    ASSERT_TRUE(WaitUntil([&] { return DeviceInfo(secondID, DEVICE_INFO_ACCESS_STATUS) == "1"; }));
    bus->Unplug(*second);
    // Waiting here puts the two leaves in separate passes. Once the list also lacks the first
    // camera, the second one's leave has been signalled, before the event is registered.
    ASSERT_TRUE(WaitUntil([&] { return !listed(secondID); }));
    bus->Unplug(*first);
    ASSERT_TRUE(WaitUntil([&] { return !listed(firstID); }));

    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(P().GCRegisterEvent(interface, EVENT_TYPE(1001), &event), GC_ERR_SUCCESS) << LastError();
    bus->Replug(*second);
    // The first camera's leave may still come: it was signalled at any time.
    for (const auto& record : changesUntil(event, secondID)) {
        // A state of 0 would be the old leave, which must have been dropped; the replugged
        // camera's record has at least one bit set. The other branch accepts only the first
        // camera's late leave, so an error from NextChange fails there.
        if (std::get<0>(record) == secondID)
            EXPECT_NE(std::get<2>(record), 0u) << "the leave from before the registration came first";
        else
            EXPECT_EQ(record, std::make_tuple(firstID, 3u, 0u));
    }

    ASSERT_EQ(P().GCUnregisterEvent(interface, EVENT_TYPE(1001)), GC_ERR_SUCCESS) << LastError();
    ASSERT_TRUE(WaitUntil([&] { return DeviceInfo(secondID, DEVICE_INFO_ACCESS_STATUS) == "1"; }));
    bus->Unplug(*second);
    ASSERT_TRUE(WaitUntil([&] { return !listed(secondID); }));
    // The first camera's return is the later change that proves the second one's leave was
    // signalled while no event was registered.
    bus->Replug(*first);
    ASSERT_TRUE(WaitUntil([&] { return listed(firstID); }));
    ASSERT_EQ(P().GCRegisterEvent(interface, EVENT_TYPE(1001), &event), GC_ERR_SUCCESS) << LastError();
    // The third camera marks the end: its arrival happens after the registration, so reading up to
    // its record passes any older ones that were wrongly kept. Records about the first camera may
    // still come and are accepted.
    const auto third = Plug("SIM00003", "1AB200000003");
    const std::string thirdID = "DEV_1AB200000003";
    const auto seen = changesUntil(event, thirdID);
    ASSERT_FALSE(seen.empty());
    // If reading ended on a timeout or at the limit of 20, the last entry is not the third camera
    // and the check fails here.
    EXPECT_EQ(std::get<0>(seen.back()), thirdID);
    for (const auto& record : seen)
        EXPECT_NE(std::get<0>(record), secondID) << "a change from between the registrations";
}

} // namespace
