// The device list snapshot's lookup of a device by any of its identifiers,
// and the ordering of two device infos, on details made here for cameras of
// the mock bus.
#include "Driver/DeviceData.h"
#include "Driver/DeviceObjects.h"
#include "LibUSBTestBed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using KPX::U3VLib::LibUSB::DriverHandler;
// A default-made Text stands for a text the camera does not have, which differs from an empty one;
// it is tested as a condition before it is dereferenced.
typedef DriverHandler::DeviceDetails::Text Text;

// Plugs two cameras into the mock bus and identifies them, so that the tests can lay texts of
// their own over real device data. Only the location still comes from the bus.
class DeviceObjectsTest : public libusbtest::LibUSBTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up returns from that function only; this macro makes it
        // end this one too, before the bus is used.
        ASSERT_NO_FATAL_FAILURE(LibUSBTest::SetUp());
        u3vsim::CameraConfig config;
        const auto first = bus->Plug(config);
        config.serialNumber = "SIM00002";
        config.guid = "1AB200000002";
        const auto second = bus->Plug(config);
        library = KPX::USBTools::LibUSB::Library::Create();
        // The order here fixes the camera numbers used below: 0 is the first camera plugged in, 1
        // the second.
        for (const auto& camera : {first, second}) {
            data.push_back(DriverHandler::IdentifyDevice(Find(*camera)));
            ASSERT_TRUE(data.back());
        }
    }

    void TearDown() override
    {
        // The devices keep the library's context, which the bus waits for.
        data.clear();
        LibUSBTest::TearDown();
    }

    // Details of a camera of the bus; the ID is DEV_ followed by the GUID.
    boost::shared_ptr<DriverHandler::DeviceDetails> Details(const std::string& guid, const Text& serial,
                                                            const Text& userName, std::size_t camera = 0,
                                                            const std::string& vendor = "Lorix",
                                                            const std::string& model = "SimCam U3")
    {
        // The map of known details is empty at each call, so no GUID counts as taken: "A" gives
        // DEV_A however often it is used.
        return DriverHandler::DeviceDetails::Create(data.at(camera), model, Text(), Text(), Text(), vendor, guid,
                                                    serial, userName, "DEV_", DriverHandler::DetailsByID());
    }

    // The GUID "L" is only a filler, as the location depends on the camera alone. A missing
    // location is reported without ending the test, because gtest's fatal assertions need a
    // function that returns void.
    std::string LocationOf(std::size_t camera)
    {
        // Kept as a copy, since the details made here are released at the end of the statement.
        const Text location = Details("L", Text(), Text(), camera)->DeviceLocationText();
        EXPECT_TRUE(location);
        return location ? *location : std::string();
    }

    // Indexed by camera number.
    std::vector<boost::shared_ptr<DriverHandler::DeviceData>> data;
};

// In the rows about precedence two devices match the identifier, and the one with the weaker match
// has the lower ID. A search that tried all fields of one device before going on to the next would
// return that one and fail: for "K", DEV_A has it as its name, but DEV_B, with it as its serial
// number, is expected.
TEST_F(DeviceObjectsTest, FindDeviceIDSearchesIDGUIDSerialLocationAndNameInThisOrder)
{
    // With equal locations "@" would fit both cameras, and the row "by location" could no longer
    // tell DEV_B from DEV_A.
    ASSERT_NE(LocationOf(0), LocationOf(1));
    // "@" stands for the location of the second camera.
    struct Device
    {
        std::string guid;
        Text serial;
        Text userName;
        // Index into data; it decides the location the device gets.
        std::size_t camera;
    };
    const struct
    {
        const char* name;
        std::vector<Device> devices;
        // May be "@" as well.
        std::string identifier;
        std::string expected; // empty: not found
    } kCases[] = {
        {"an ID before a user-defined name", {{"A", Text(), Text("DEV_B"), 0}, {"B", Text(), Text(), 0}}, "DEV_B",
         "DEV_B"},
        {"a GUID before a user-defined name", {{"B", Text(), Text("N"), 0}, {"N", Text(), Text(), 0}}, "N", "DEV_N"},
        {"a GUID before a serial number", {{"B", Text("K"), Text(), 0}, {"K", Text(), Text(), 0}}, "K", "DEV_K"},
        {"a serial number before a location", {{"A", Text(), Text(), 1}, {"B", Text("@"), Text(), 0}}, "@", "DEV_B"},
        {"a serial number before a user-defined name", {{"A", Text(), Text("K"), 0}, {"B", Text("K"), Text(), 0}},
         "K", "DEV_B"},
        {"a location before a user-defined name", {{"A", Text(), Text("@"), 0}, {"B", Text(), Text(), 1}}, "@",
         "DEV_B"},
        {"by serial number", {{"A", Text("S1"), Text(), 0}, {"B", Text("S2"), Text(), 1}}, "S2", "DEV_B"},
        {"by location", {{"A", Text(), Text(), 0}, {"B", Text(), Text(), 1}}, "@", "DEV_B"},
        {"by user-defined name", {{"A", Text(), Text("Left"), 0}, {"B", Text(), Text("Right"), 1}}, "Right",
         "DEV_B"},
        {"a shared serial number: the first in ID order", {{"A", Text("S"), Text(), 0}, {"B", Text("S"), Text(), 1}},
         "S", "DEV_A"},
        {"a serial number differing in case", {{"A", Text("Sx1"), Text(), 0}}, "SX1", ""},
        {"a user-defined name differing in case", {{"A", Text(), Text("Cam"), 0}}, "cam", ""},
        {"a GUID differing in case", {{"ab", Text(), Text(), 0}}, "AB", ""},
        {"an ID differing in case", {{"A", Text(), Text(), 0}}, "dev_A", ""},
        {"nothing of a device", {{"A", Text("S"), Text("U"), 0}}, "Z", ""},
    };
    const std::string location = LocationOf(1);
    // Only a text that is exactly "@" is replaced; the location is known only at run time, so the
    // table cannot hold it.
    const auto resolve = [&](const std::string& text) { return text == "@" ? location : text; };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The handler's list adds its devices in ID order.
        std::vector<boost::shared_ptr<DriverHandler::DeviceInfo>> infos;
        for (const Device& d : c.devices) {
            // An absent text has to stay absent rather than be dereferenced or become an empty
            // one.
            const Text serial = d.serial ? Text(resolve(*d.serial)) : Text();
            const Text userName = d.userName ? Text(resolve(*d.userName)) : Text();
            infos.emplace_back(new DriverHandler::DeviceInfo(DEVICE_ACCESS_STATUS_READWRITE,
                                                             Details(d.guid, serial, userName, d.camera), true));
        }
        // The row with a shared serial number relies on this order: DEV_A comes before DEV_B and
        // is the one expected.
        std::sort(infos.begin(), infos.end(), [](const auto& a, const auto& b) {
            return a->GetDetails()->GetID() < b->GetDetails()->GetID();
        });
        DriverHandler::DeviceList list;
        for (const auto& info : infos)
            list.Add(info->GetDetails()->GetID(), info);
        // A marker that shows whether a failed lookup leaves the caller's string as it was.
        std::string id = "untouched";
        const bool found = list.FindDeviceID(resolve(c.identifier), id);
        EXPECT_EQ(found, !c.expected.empty());
        EXPECT_EQ(id, c.expected.empty() ? "untouched" : c.expected);
    }
}

// Where a row tests precedence, the two fields point in opposite directions: vendor "A" with model
// "Z" comes before vendor "B" with model "A", so the vendor must have decided.
TEST_F(DeviceObjectsTest, CompareOrdersByVendorModelProbeFlagAndSerialNumber)
{
    struct Side
    {
        std::string vendor;
        std::string model;
        Text serial;
        // Passed to the device info as its probe flag.
        bool accessible;
    };
    const struct
    {
        const char* name;
        Side a;
        Side b;
        // QueueChanges compares without the flag, so a camera that merely turns busy is not
        // signalled as one that left and another that arrived.
        bool withProbeFlag;
        // The sign of the result: -1 when a comes first, 0 when equal, 1 when b comes first.
        int expected;
    } kCases[] = {
        {"a vendor that is a proper prefix first", {"Lor", "M", Text("S"), true}, {"Lorix", "M", Text("S"), true},
         false, -1},
        {"a vendor that has a proper prefix after", {"Lorix", "M", Text("S"), true}, {"Lor", "M", Text("S"), true},
         false, 1},
        {"the vendor before the model", {"A", "Z", Text("S"), true}, {"B", "A", Text("S"), true}, false, -1},
        {"the model", {"L", "M2", Text("S"), true}, {"L", "M1", Text("S"), true}, false, 1},
        {"a model that is a proper prefix first", {"L", "M", Text("S"), true}, {"L", "M1", Text("S"), true}, false,
         -1},
        {"the probe flag left out", {"L", "M", Text("S"), false}, {"L", "M", Text("S"), true}, false, 0},
        {"without the probe flag before with it", {"L", "M", Text("S"), false}, {"L", "M", Text("S"), true}, true,
         -1},
        {"with the probe flag after without it", {"L", "M", Text("S"), true}, {"L", "M", Text("S"), false}, true, 1},
        {"the probe flag before the serial number", {"L", "M", Text("S2"), false}, {"L", "M", Text("S1"), true},
         true, -1},
        {"the model before the probe flag", {"L", "M2", Text("S"), false}, {"L", "M1", Text("S"), true}, true, 1},
        {"without a serial number first", {"L", "M", Text(), true}, {"L", "M", Text("S"), true}, false, -1},
        {"with a serial number after", {"L", "M", Text("S"), true}, {"L", "M", Text(), true}, false, 1},
        {"two without serial numbers equal", {"L", "M", Text(), true}, {"L", "M", Text(), true}, true, 0},
        {"serial numbers byte-wise", {"L", "M", Text("S10"), true}, {"L", "M", Text("S9"), true}, false, -1},
        {"a serial number in capitals first", {"L", "M", Text("SX"), true}, {"L", "M", Text("Sx"), true}, false,
         -1},
        {"equal", {"L", "M", Text("S"), true}, {"L", "M", Text("S"), true}, true, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The sides have different GUIDs and so different IDs, DEV_A and DEV_B, in each row; the
        // rows that expect 0 thus also show that the ID does not take part.
        const DriverHandler::DeviceInfo a(DEVICE_ACCESS_STATUS_READWRITE,
                                          Details("A", c.a.serial, Text(), 0, c.a.vendor, c.a.model), c.a.accessible);
        // Any access status: only the probe flag counts.
        const DriverHandler::DeviceInfo b(DEVICE_ACCESS_STATUS_BUSY,
                                          Details("B", c.b.serial, Text(), 0, c.b.vendor, c.b.model), c.b.accessible);
        const int32_t result = a.Compare(b, c.withProbeFlag);
        // Reduced to its sign, so the test does not depend on the size of the number Compare
        // returns.
        EXPECT_EQ(result > 0 ? 1 : (result < 0 ? -1 : 0), c.expected);
    }
}

} // namespace
