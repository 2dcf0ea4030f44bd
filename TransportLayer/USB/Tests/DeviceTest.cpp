// LorixUSBTL.cti opening simulated cameras on the mock USB bus: the device
// module, its events and "DevicePort", the remote device and the description
// cache. Each test loads its own copy of the producer beside its own settings.
#include "KPX/TransportLayer/USB/ModuleRegisterMap.h"
#include "LoadedProducer.h"
#include "MockUsbBus.h"
#include "RegisterMap.h"
#include "TempDirectory.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Returns the file's bytes unchanged, since binary mode keeps line ends as they are. A file that
// cannot be opened gives an empty string instead of an error, so a comparison with a description
// fails by its content, and a poll of the log can begin before the log file exists.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Two upper-case digits per byte without separators, so {0x0A, 0xFF} becomes "0AFF". The case
// matters: the cache tests use the result as a file name, and Linux file names are case sensitive.
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    // Room for two digits and the terminating null that snprintf writes.
    char digits[3];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

// The ID of a camera plugged with the default configuration. It is "DEV_" followed by the camera's
// GUID, as the test that sets its own GUID shows, so a test that changes config.guid must open the
// camera under another name.
const char* const kCameraID = "DEV_1AB200000001";

// Owns the mock bus, the simulated camera, a temporary directory and the loaded producer for one
// test. Start has to run first, because camera, producer, system and interface are null until
// then, and it belongs inside ASSERT_NO_FATAL_FAILURE: a failed ASSERT in a helper returns from
// the helper alone, and the test would go on with null handles.
class USBDevice : public ::testing::Test
{
protected:
    // Plugs the camera, loads a copy of the producer beside a settings file
    // with these elements (and a log file), and opens its interface.
    void Start(const std::string& settings, const u3vsim::CameraConfig& config = u3vsim::CameraConfig())
    {
        // The bus comes before the producer, so the library finds the simulated devices from its
        // first enumeration.
        bus.reset(new u3vsim::MockUsbBus());
        ASSERT_TRUE(bus->IsActive()) << "run under libumockdev-preload.so.0";
        camera = bus->Plug(config);
        // Settings and library share a directory and a base name, which is how the copy finds its
        // own settings. Relative names in those settings, such as tl.log, cache or debug, are then
        // looked for by the tests under this same directory.
        const std::string copy = directory.Path() + "/LorixUSBTL.cti";
        fs::copy_file(LORIX_USBTL, copy);
        directory.Write("LorixUSBTL.xml",
                        "<?xml version=\"1.0\"?>\n<Settings><LogFileName>tl.log</LogFileName>" + settings +
                            "</Settings>\n");
        // Loaded after the settings file is written; a change to the file after this point must
        // not be expected to take effect.
        producer.reset(new Producer(copy.c_str()));
        ASSERT_EQ(T().GCInitLib(), GC_ERR_SUCCESS);
        ASSERT_EQ(T().TLOpen(&system), GC_ERR_SUCCESS) << Error();
        // The interface list has to be filled before an interface can be opened by its ID. The
        // null pointer says that the caller does not ask whether the list changed.
        ASSERT_EQ(T().TLUpdateInterfaceList(system, nullptr, 0), GC_ERR_SUCCESS);
        ASSERT_EQ(T().TLOpenInterface(system, "LorixUSBInterface_0x0", &interface), GC_ERR_SUCCESS) << Error();
        // The camera may show up some time after the interface opens, so the list is refreshed
        // until it holds exactly one device. IFGetNumDevices counts the list as of the last
        // update, hence the update in every pass. Without this wait a test's first Open could miss
        // the camera.
        ASSERT_TRUE(WaitUntil([&] {
            std::uint32_t count = 0;
            return T().IFUpdateDeviceList(interface, nullptr, 0) == GC_ERR_SUCCESS &&
                   T().IFGetNumDevices(interface, &count) == GC_ERR_SUCCESS && count == 1;
        }));
    }
    // Closes the library while the simulated bus still exists, so that whatever a test left open
    // is released against a live device. The producer is null when Start failed before loading it;
    // there is nothing to close then.
    void TearDown() override
    {
        if (producer) {
            EXPECT_EQ(T().GCCloseLib(), GC_ERR_SUCCESS);
        }
        bus.reset();
    }

    const Producer& T() const { return *producer; }
    std::string Error() const { return LastError(*producer); }

    // The device handle, or null with the error in failure.
    DEV_HANDLE Open(const std::string& id, DEVICE_ACCESS_FLAGS flags)
    {
        // Leaves the outcome in two places: the handle as the result and the error text in
        // failure, which a success clears. The text is taken right after the call, before another
        // producer call can replace the last error.
        DEV_HANDLE device = nullptr;
        const GC_ERROR code = T().IFOpenDevice(interface, id.c_str(), flags, &device);
        failure = code == GC_ERR_SUCCESS ? std::string() : Error();
        return code == GC_ERR_SUCCESS ? device : nullptr;
    }
    // Gives the port of the camera itself. The device handle is a port too, that of the device
    // module, so PortInfo(device, ...) and PortInfo(Port(device), ...) ask two different modules.
    // On an error the test is marked as failed and null is returned.
    PORT_HANDLE Port(DEV_HANDLE device)
    {
        PORT_HANDLE port = nullptr;
        EXPECT_EQ(T().DevGetPort(device, &port), GC_ERR_SUCCESS) << Error();
        return port;
    }
    // An information call's answer as text: strings as they are, numbers in
    // decimal, or the error.
    std::string Answer(const std::function<GC_ERROR(INFO_DATATYPE*, void*, std::size_t*)>& call)
    {
        // Zeroed, so that the text returned below ends in a null even where the call writes fewer
        // bytes than the buffer holds.
        char buffer[1024] = {};
        std::size_t size = sizeof buffer;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        if (call(&type, buffer, &size) != GC_ERR_SUCCESS)
            return Error();
        // Decodes 32-bit integers and 8-bit booleans; any other type is taken for a
        // null-terminated string. A command that answers with a 64-bit or size value needs a case
        // of its own here before a test can use it.
        switch (type) {
        case INFO_DATATYPE_INT32: {
            std::int32_t value;
            // Copied rather than cast, because a char array need not be aligned for an integer.
            std::memcpy(&value, buffer, 4);
            return std::to_string(value);
        }
        case INFO_DATATYPE_BOOL8: return buffer[0] != 0 ? "true" : "false";
        default: return buffer;
        }
    }
    // Binds the device and the command, and leaves the type, buffer and size to Answer, so that a
    // refused command yields its error text and can stand in the same table as the ordinary
    // answers.
    std::string DeviceInfo(DEV_HANDLE device, std::int32_t command)
    {
        return Answer([&](INFO_DATATYPE* type, void* buffer, std::size_t* size) {
            return T().DevGetInfo(device, command, type, buffer, size);
        });
    }
    std::string PortInfo(PORT_HANDLE port, std::int32_t command)
    {
        return Answer([&](INFO_DATATYPE* type, void* buffer, std::size_t* size) {
            return T().GCGetPortInfo(port, command, type, buffer, size);
        });
    }
    // Collects the port's URLs in index order, which lets a test compare the whole list at once,
    // including its length. A port with no URL gives an empty vector.
    std::vector<std::string> URLs(PORT_HANDLE port)
    {
        std::vector<std::string> urls;
        std::uint32_t count = 0;
        EXPECT_EQ(T().GCGetNumPortURLs(port, &count), GC_ERR_SUCCESS) << Error();
        for (std::uint32_t i = 0; i < count; ++i) {
            char url[1024] = {};
            // Set anew for each URL, because the call overwrites it with the length of its answer.
            std::size_t size = sizeof url;
            INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
            EXPECT_EQ(T().GCGetPortURLInfo(port, i, URL_INFO_URL, &type, url, &size), GC_ERR_SUCCESS) << Error();
            urls.push_back(url);
        }
        return urls;
    }
    std::string Log() const { return ReadFile(directory.Path() + "/tl.log"); }
    // Polls, since a message may reach the file later than the call that caused it. The whole log
    // is searched from its beginning in each pass, so a text that an earlier step logged also
    // counts as found.
    bool Logged(const std::string& text) const
    {
        return WaitUntil([&] { return Log().find(text) != std::string::npos; });
    }
    // The cache names a description by the hash of its content, without an extension. Equal
    // descriptions therefore share one file. The camera must be plugged before this is called.
    std::string CacheFile() const { return directory.Path() + "/cache/" + Hex(camera->DescriptionSha1()); }
    // The GenICam form local:name;address;length with both numbers in hexadecimal. A description
    // of 4096 bytes under the name RemoteDevice.xml gives
    // "local:RemoteDevice.xml;100000;1000?SchemaVersion=1.1".
    std::string DescriptionURL(const std::string& name) const
    {
        char tail[64];
        std::snprintf(tail, sizeof tail, ";100000;%zX?SchemaVersion=1.1", camera->Description().size());
        return "local:" + name + tail;
    }

    // Members are destroyed in reverse order of declaration: the producer is unloaded first, then
    // the directory holding its copy goes, then the camera and the bus. Keep the producer below
    // the directory and the bus.
    std::unique_ptr<u3vsim::MockUsbBus> bus;
    std::shared_ptr<u3vsim::SimulatedCamera> camera;
    // Exists from the construction of the fixture, so a test can put files into it before it calls
    // Start.
    TLUSBTest::TempDirectory directory;
    std::unique_ptr<Producer> producer;
    TL_HANDLE system = nullptr;
    IF_HANDLE interface = nullptr;
    // The error text of the latest Open, empty if that succeeded.
    std::string failure;
};

// Each flag opens and closes the camera, or is refused.
class USBDeviceAccess : public USBDevice, public ::testing::WithParamInterface<bool>
{
};

// Runs the same flags with and without EmulateAccessModes. The setting changes one row: control
// access is refused as not implemented without it and behaves like exclusive access with it.
TEST_P(USBDeviceAccess, OpenFlags)
{
    const bool emulate = GetParam();
    const std::string control =
        emulate ? "5" : "-1003: Invalid open flag. - Error: Not Implemented (-1003)";
    const struct
    {
        DEVICE_ACCESS_FLAGS flags;
        // Holding the status or the error in one field makes both mistakes visible: a flag that
        // should open but is refused compares its error with "5" or "6", and a flag that should be
        // refused but opens compares its status with the error text. In GenTL 5 is open for
        // reading and writing, 6 open for reading.
        std::string result; // the access status, or the error
        std::string writable;
    } kCases[] = {
        {DEVICE_ACCESS_READONLY, "6", "false"},
        {DEVICE_ACCESS_EXCLUSIVE, "5", "true"},
        {DEVICE_ACCESS_CONTROL, control, "true"},
        {DEVICE_ACCESS_NONE, "-1009: Invalid open flag. - Error: Invalid Parameter (-1009)", ""},
        {-1, "-1009: Invalid open flag. - Error: Invalid Parameter (-1009)", ""},
        {1000, "-1009: Unsupported open flag. - Error: Invalid Parameter (-1009)", ""},
    };
    ASSERT_NO_FATAL_FAILURE(Start(emulate ? "<EmulateAccessModes>true</EmulateAccessModes>" : ""));
    for (const auto& entry : kCases) {
        SCOPED_TRACE(entry.flags);
        const DEV_HANDLE device = Open(kCameraID, entry.flags);
        if (device == nullptr) {
            EXPECT_EQ(failure, entry.result);
            continue;
        }
        EXPECT_EQ(DeviceInfo(device, DEVICE_INFO_ACCESS_STATUS), entry.result);
        // Asked of both ports, the device module's and the camera's, because the access mode has
        // to show in either.
        EXPECT_EQ(PortInfo(device, PORT_INFO_ACCESS_WRITE), entry.writable);
        EXPECT_EQ(PortInfo(Port(device), PORT_INFO_ACCESS_WRITE), entry.writable);
        // The camera must be free again before the next row, since a second open of a device that
        // is still open is refused whatever its flag.
        EXPECT_EQ(T().DevClose(device), GC_ERR_SUCCESS) << Error();
    }
}

// Bool() yields one run with false and one with true, the value GetParam returns.
INSTANTIATE_TEST_SUITE_P(EmulateAccessModes, USBDeviceAccess, ::testing::Bool());

TEST_F(USBDevice, ReadOnlyOpenRefusesWrites)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_READONLY);
    ASSERT_NE(device, nullptr) << failure;
    const PORT_HANDLE port = Port(device);
    std::uint32_t width = 0;
    std::size_t size = 4;
    ASSERT_EQ(T().GCReadPort(port, u3vsim::reg::kWidth, &width, &size), GC_ERR_SUCCESS) << Error();
    EXPECT_EQ(width, 64u);
    // The write is to be refused on the host. An unchanged command count shows that nothing was
    // sent to the camera, which the unchanged register alone would not prove.
    const unsigned commands = camera->CommandCount();
    width = 32;
    EXPECT_EQ(T().GCWritePort(port, u3vsim::reg::kWidth, &width, &size), GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(camera->CommandCount(), commands);
    EXPECT_EQ(camera->ReadRegister(u3vsim::reg::kWidth, 4), 64u);

    // A second open of the same camera is refused; after the close it opens read and write.
    EXPECT_EQ(Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE), nullptr);
    EXPECT_EQ(failure, "-1004: The requested device is already open. - Error: Resource In Use (-1004)");
    ASSERT_EQ(T().DevClose(device), GC_ERR_SUCCESS);
    // The stale handle is recognised while its interface is still open, hence "Device not open".
    // After the interface has closed as well, the same question below gets the same code with
    // another text.
    EXPECT_EQ(DeviceInfo(device, DEVICE_INFO_ID), "-1006: Device not open. - Error: Invalid Handle (-1006)");
    const DEV_HANDLE writer = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(writer, nullptr) << failure;
    // Writes the value 32 that the read-only port refused above, so the access mode is the one
    // thing that differs between the two attempts.
    ASSERT_EQ(T().GCWritePort(Port(writer), u3vsim::reg::kWidth, &width, &size), GC_ERR_SUCCESS) << Error();
    EXPECT_EQ(camera->ReadRegister(u3vsim::reg::kWidth, 4), 32u);

    // Closing the interface closes its devices and frees the camera.
    ASSERT_EQ(T().IFClose(interface), GC_ERR_SUCCESS);
    EXPECT_EQ(DeviceInfo(writer, DEVICE_INFO_ID), "-1006: Invalid handle passed. - Error: Invalid Handle (-1006)");
    // The interface is opened anew under its old ID, and its device list must be refreshed before
    // the camera can be opened again.
    ASSERT_EQ(T().TLOpenInterface(system, "LorixUSBInterface_0x0", &interface), GC_ERR_SUCCESS) << Error();
    ASSERT_EQ(T().IFUpdateDeviceList(interface, nullptr, 0), GC_ERR_SUCCESS);
    EXPECT_NE(Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE), nullptr) << failure;
}

// The serial number is an alternative name for opening. The opened device still reports its ID,
// and both names lead to the same device, so opening by ID while it is open by serial number is
// refused.
TEST_F(USBDevice, OpensBySerialNumberUnderTheDeviceID)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const DEV_HANDLE device = Open("SIM00001", DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    EXPECT_EQ(DeviceInfo(device, DEVICE_INFO_ID), kCameraID);
    EXPECT_EQ(Open(kCameraID, DEVICE_ACCESS_READONLY), nullptr);
    EXPECT_EQ(Open("SIM99999", DEVICE_ACCESS_READONLY), nullptr);
    // The text belongs to the Open just above it, the one with the unknown serial number; the
    // refusal before that has already been overwritten.
    EXPECT_EQ(failure, "-1007: No device available with the given ID. - Error: Invalid ID (-1007)");
    IF_HANDLE parent = nullptr;
    ASSERT_EQ(T().DevGetParentIF(device, &parent), GC_ERR_SUCCESS);
    EXPECT_EQ(parent, interface);
}

// An open device outlives its camera: its accesses fail, but the handle stays valid until
// DevClose, which must succeed without the hardware. The read's error code is left open, as the
// test asks for no particular one.
TEST_F(USBDevice, UnpluggedCameraFailsItsAccessesAndStillCloses)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    const PORT_HANDLE port = Port(device);
    bus->Unplug(*camera);
    std::uint32_t width = 0;
    std::size_t size = 4;
    EXPECT_NE(T().GCReadPort(port, u3vsim::reg::kWidth, &width, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(T().DevClose(device), GC_ERR_SUCCESS) << Error();
}

TEST_F(USBDevice, CameraEventReachesEventGetData)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(T().GCRegisterEvent(device, EVENT_REMOTE_DEVICE, &event), GC_ERR_SUCCESS) << Error();
    const std::vector<std::uint8_t> data = {0xDE, 0xAD, 0xBE, 0xEF};
    // Sent once the event channel has switched delivery on.
    ASSERT_TRUE(WaitUntil([&] { return camera->SendEvent(0x1234, data); }));
    char record[1024];
    std::size_t size = sizeof record;
    ASSERT_EQ(T().EventGetData(event, record, &size, 5000), GC_ERR_SUCCESS) << Error();
    std::uint64_t id = 0;
    std::size_t idSize = sizeof id;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // The record is opaque to the consumer; its ID and its data are taken out through
    // EventGetDataInfo, which needs the record with the size that EventGetData returned.
    ASSERT_EQ(T().EventGetDataInfo(event, record, size, EVENT_DATA_NUMID, &type, &id, &idSize), GC_ERR_SUCCESS);
    EXPECT_EQ(id, 0x1234u);
    std::uint8_t value[1024];
    std::size_t valueSize = sizeof value;
    ASSERT_EQ(T().EventGetDataInfo(event, record, size, EVENT_DATA_VALUE, &type, value, &valueSize),
              GC_ERR_SUCCESS);
    ASSERT_GE(valueSize, data.size());
    // Compares the end of the value, so bytes in front of the data do not matter. With a value of
    // 12 bytes and 4 bytes of data, positions 8 to 11 are compared.
    EXPECT_EQ(std::vector<std::uint8_t>(value + valueSize - data.size(), value + valueSize), data);
    std::int32_t eventType = -1;
    std::size_t typeSize = sizeof eventType;
    ASSERT_EQ(T().EventGetInfo(event, EVENT_EVENT_TYPE, &type, &eventType, &typeSize), GC_ERR_SUCCESS);
    EXPECT_EQ(eventType, EVENT_REMOTE_DEVICE);
    EXPECT_EQ(type, INFO_DATATYPE_INT32);

    // EventFlush drops what waits: nothing is handed out afterwards.
    for (std::uint16_t id : {0x2001, 0x2002})
        ASSERT_TRUE(camera->SendEvent(id, data));
    std::size_t queued = 0;
    // Both events have to be in the queue before the flush. One still on its way would arrive
    // afterwards, and the last EventGetData would hand it out instead of timing out.
    ASSERT_TRUE(WaitUntil([&] {
        std::size_t queuedSize = sizeof queued;
        return T().EventGetInfo(event, EVENT_NUM_IN_QUEUE, &type, &queued, &queuedSize) == GC_ERR_SUCCESS &&
               queued == 2;
    }));
    ASSERT_EQ(T().EventFlush(event), GC_ERR_SUCCESS) << Error();
    size = sizeof record;
    // A timeout of 0 returns at once, so the result says whether something is waiting now.
    EXPECT_EQ(T().EventGetData(event, record, &size, 0), GC_ERR_TIMEOUT);

    // The other events register and stay silent; new buffers are not the device's.
    for (const EVENT_TYPE other : {EVENT_ERROR, EVENT_FEATURE_INVALIDATE, EVENT_FEATURE_CHANGE}) {
        EVENT_HANDLE silent = nullptr;
        ASSERT_EQ(T().GCRegisterEvent(device, other, &silent), GC_ERR_SUCCESS) << Error();
        size = sizeof record;
        EXPECT_EQ(T().EventGetData(silent, record, &size, 0), GC_ERR_TIMEOUT);
    }
    EVENT_HANDLE none = nullptr;
    // New-buffer events belong to the data stream module, so the device answers that it does not
    // implement them.
    EXPECT_EQ(T().GCRegisterEvent(device, EVENT_NEW_BUFFER, &none), GC_ERR_NOT_IMPLEMENTED);
}

// A burst of camera events that overflows the queue of a consumer who is not
// reading: once the consumer has caught up, the log accounts for every event
// lost and names the camera and the event.
TEST_F(USBDevice, DroppedCameraEventsAreLoggedWhenTheConsumerCatchesUp)
{
    // The number of records the queue holds, confirmed by the assertion on the queue length below.
    // With 1024 queued and 300 more, events 1 to 1324 are sent and 300 must be lost.
    constexpr unsigned kQueued = 1024;
    constexpr unsigned kBurst = 300;
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(T().GCRegisterEvent(device, EVENT_REMOTE_DEVICE, &event), GC_ERR_SUCCESS) << Error();
    const std::vector<std::uint8_t> data = {1, 2, 3, 4};
    ASSERT_TRUE(WaitUntil([&] { return camera->SendEvent(1, data); }));
    for (unsigned id = 2; id <= kQueued + kBurst; ++id)
        ASSERT_TRUE(camera->SendEvent(static_cast<std::uint16_t>(id), data));
    // Each event is handed over before its transfer is submitted again.
    std::size_t queued = 0;
    // Waits until the camera has nothing left to send and its four event transfers are pending
    // again, so no event is still being handed over. The queue length read in that state is final;
    // taken earlier, it could pass or fail by chance.
    ASSERT_TRUE(WaitUntil([&] {
        std::size_t size = sizeof queued;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        return camera->QueuedEvents() == 0 && camera->HeldCount(u3vsim::kEventEndpoint) == 4 &&
               T().EventGetInfo(event, EVENT_NUM_IN_QUEUE, &type, &queued, &size) == GC_ERR_SUCCESS;
    }, 60));
    ASSERT_EQ(queued, kQueued);
    // Takes out exactly as many records as the queue held. Emptying it is what lets the consumer
    // catch up, the point at which the log must state the total.
    for (unsigned i = 0; i < kQueued; ++i) {
        char record[1024];
        std::size_t size = sizeof record;
        ASSERT_EQ(T().EventGetData(event, record, &size, 0), GC_ERR_SUCCESS) << Error();
    }
    const std::string prefix =
        std::string("Camera event queue of TLDevice ") + kCameraID + ", EVENT_REMOTE_DEVICE full: ";
    // The leading space keeps a longer number from matching: "1300 in all." does not contain " 300
    // in all.".
    const std::string total = " " + std::to_string(kBurst) + " in all.";
    std::string log;
    // Keeps the last text read in log, so that the sum below works on the same content in which
    // the total was found, and so that a failure prints it.
    EXPECT_TRUE(WaitUntil([&] {
        log = ReadFile(directory.Path() + "/tl.log");
        return log.find(total) != std::string::npos;
    })) << log;
    // The losses may be spread over several messages, each with the count since the one before.
    // Messages with 1 and 299 would add up to the 300 expected; a total that is right with a gap
    // between the messages would still fail.
    unsigned accounted = 0;
    for (std::size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
        unsigned since = 0;
        // sscanf returns 1 as soon as the number is read; the words after it in the format do not
        // influence the result.
        ASSERT_EQ(std::sscanf(log.c_str() + at + prefix.size(), "%u oldest record(s)", &since), 1);
        accounted += since;
    }
    EXPECT_EQ(accounted, kBurst) << log;
}

// Camera events that arrive while EVENT_REMOTE_DEVICE is not registered, before
// the first registration or between two, are dropped, not handed out later.
TEST_F(USBDevice, CameraEventsWhileUnregisteredAreDropped)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    const std::vector<std::uint8_t> data = {1, 2, 3, 4};
    // The event channel hands each event over before it submits its transfer
    // again: once the camera has sent them all and all four of its transfers
    // (the default MaxTransferCountEventChannel) wait again, none is on its way.
    const auto sendUnregistered = [&](std::uint16_t first) {
        ASSERT_TRUE(WaitUntil([&] { return camera->SendEvent(first, data); }));
        for (std::uint16_t id = first + 1; id < first + 5; ++id)
            ASSERT_TRUE(camera->SendEvent(id, data));
        ASSERT_TRUE(WaitUntil(
            [&] { return camera->QueuedEvents() == 0 && camera->HeldCount(u3vsim::kEventEndpoint) == 4; }));
    };
    // Returns 0 when no event arrives in time. That cannot pass for a good answer, because the IDs
    // expected here are 0xC0 and 0xE0.
    const auto nextEventID = [&](EVENT_HANDLE event) {
        char record[1024];
        std::size_t size = sizeof record;
        if (T().EventGetData(event, record, &size, 5000) != GC_ERR_SUCCESS)
            return std::uint64_t(0);
        std::uint64_t id = 0;
        std::size_t idSize = sizeof id;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(T().EventGetDataInfo(event, record, size, EVENT_DATA_NUMID, &type, &id, &idSize),
                  GC_ERR_SUCCESS);
        return id;
    };
    // The first pass covers events from before the first registration, the second those between
    // two registrations. In each the fresh event is 0x10 above the first stale one, so a stale
    // event that had been kept would be read in its place and show by its ID.
    for (const std::uint16_t stale : {0xB0, 0xD0}) {
        SCOPED_TRACE(stale);
        ASSERT_NO_FATAL_FAILURE(sendUnregistered(stale));
        EVENT_HANDLE event = nullptr;
        ASSERT_EQ(T().GCRegisterEvent(device, EVENT_REMOTE_DEVICE, &event), GC_ERR_SUCCESS) << Error();
        ASSERT_TRUE(camera->SendEvent(stale + 0x10, data));
        EXPECT_EQ(nextEventID(event), stale + 0x10u);
        // Leaves the event unregistered for the second pass, which depends on it.
        ASSERT_EQ(T().GCUnregisterEvent(device, EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS) << Error();
    }
}

// Registration succeeds on a device opened for reading, so a consumer need not treat that mode
// differently. The event answers questions about itself, and waiting for data ends in a timeout.
TEST_F(USBDevice, ReadOnlyOpenGetsASilentRemoteDeviceEvent)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_READONLY);
    ASSERT_NE(device, nullptr) << failure;
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(T().GCRegisterEvent(device, EVENT_REMOTE_DEVICE, &event), GC_ERR_SUCCESS) << Error();
    std::size_t maximum = 0;
    std::size_t size = sizeof maximum;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    ASSERT_EQ(T().EventGetInfo(event, EVENT_SIZE_MAX, &type, &maximum, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(maximum, 272u);
    // Exactly the maximum the event has just stated, which is the size a consumer would allocate.
    char record[272];
    size = sizeof record;
    EXPECT_EQ(T().EventGetData(event, record, &size, 50), GC_ERR_TIMEOUT);
}

// Reads the device module's registers through the address map the producer itself is built on and
// compares them with the answers expected for one camera. The same facts, such as ID, vendor and
// model, must then also come out of the information calls for the device and for both ports.
TEST_F(USBDevice, DevicePortRegistersAndInformation)
{
    using KPX::TransportLayer::USB::kDeviceRegisterMap;
    u3vsim::CameraConfig config;
    config.userDefinedName = "Front";
    ASSERT_NO_FATAL_FAILURE(Start("", config));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    // Turns a number into its four bytes as they lie in memory, so integer registers and text
    // registers can share one table of strings.
    auto n = [](std::int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    // Keyed by node name. A register added to the map without an entry here fails the count check,
    // and at() throws for a name the table does not know, so map and table have to change
    // together.
    const std::map<std::string, std::string> kExpected = {
        {"DeviceID", kCameraID},
        {"DeviceDisplayName", "Lorix SimCam U3"},
        {"DeviceVendorName", "Lorix"},
        {"DeviceModelName", "SimCam U3"},
        {"StreamSelectorReg", n(0)},
        {"StreamCount", n(1)},
        {"StreamID", std::string(kCameraID) + "_DS_0x0"},
        {"InquiryReg", n(2)},
        {"DriverPath", "-1015: Invalid address passed. - Error: Invalid Address (-1015)"},
        // Bus and port: the only camera sits on the bus's first port.
        {"DeviceLocation", "//" + std::to_string(camera->BusNumber()) + "/1"},
    };
    ASSERT_EQ(kDeviceRegisterMap.count, kExpected.size());
    for (std::size_t i = 0; i < kDeviceRegisterMap.count; ++i) {
        const auto& slot = kDeviceRegisterMap.slots[i];
        SCOPED_TRACE(slot.node);
        std::string bytes(slot.length, '\0');
        std::size_t size = bytes.size();
        const GC_ERROR code = T().GCReadPort(device, slot.address, &bytes[0], &size);
        // Three outcomes in one string: the error text for a refused read, the text up to its
        // first null for a text register, and the raw bytes for a number. DriverPath is expected
        // to be refused, and its row holds the error.
        const std::string got = code != GC_ERR_SUCCESS ? Error() : slot.text ? std::string(bytes.c_str()) : bytes;
        EXPECT_EQ(got, kExpected.at(slot.node));
    }
    // With one stream 0 is the single valid index: 1 is refused as an invalid value, and 0 is
    // accepted although it is already selected.
    std::int32_t index = 1;
    std::size_t size = 4;
    EXPECT_EQ(T().GCWritePort(device, 0x01050000, &index, &size), GC_ERR_INVALID_VALUE);
    index = 0;
    EXPECT_EQ(T().GCWritePort(device, 0x01050000, &index, &size), GC_ERR_SUCCESS) << Error();

    const struct
    {
        std::int32_t command;
        std::string expected;
    } kInfo[] = {
        {DEVICE_INFO_ID, kCameraID},
        {DEVICE_INFO_VENDOR, "Lorix"},
        {DEVICE_INFO_MODEL, "SimCam U3"},
        {DEVICE_INFO_TLTYPE, "U3V"},
        {DEVICE_INFO_DISPLAYNAME, "Lorix SimCam U3"},
        {DEVICE_INFO_ACCESS_STATUS, "5"},
        {DEVICE_INFO_SERIAL_NUMBER, "SIM00001"},
        {DEVICE_INFO_VERSION, "1.0.0"},
        {DEVICE_INFO_USER_DEFINED_NAME, "Front"},
        {1000, "SIM00001"},
        {DEVICE_INFO_TIMESTAMP_FREQUENCY,
         "-1003: Unsupported info requested. - Error: Not Implemented (-1003)"},
    };
    for (const auto& entry : kInfo) {
        SCOPED_TRACE(entry.command);
        EXPECT_EQ(DeviceInfo(device, entry.command), entry.expected);
    }
    // PORT_INFO of the device module's own port, then of the camera's.
    const PORT_HANDLE port = Port(device);
    // The two ports answer alike except for the module and the port name: "TLDevice" and
    // "DevicePort" for the module, "Device" twice for the camera. The trace names the port,
    // because the command numbers repeat.
    const struct
    {
        PORT_HANDLE port;
        std::int32_t command;
        std::string expected;
    } kPortInfo[] = {
        {device, PORT_INFO_ID, kCameraID},
        {device, PORT_INFO_VENDOR, "Lorix"},
        {device, PORT_INFO_MODEL, "SimCam U3"},
        {device, PORT_INFO_TLTYPE, "U3V"},
        {device, PORT_INFO_MODULE, "TLDevice"},
        {device, PORT_INFO_VERSION, "1.4.3"},
        {device, PORT_INFO_PORTNAME, "DevicePort"},
        {port, PORT_INFO_ID, kCameraID},
        {port, PORT_INFO_VENDOR, "Lorix"},
        {port, PORT_INFO_MODEL, "SimCam U3"},
        {port, PORT_INFO_TLTYPE, "U3V"},
        {port, PORT_INFO_MODULE, "Device"},
        {port, PORT_INFO_VERSION, "1.4.3"},
        {port, PORT_INFO_PORTNAME, "Device"},
        {port, 13, "-1003: Unsupported info requested. - Error: Not Implemented (-1003)"},
    };
    for (const auto& entry : kPortInfo) {
        SCOPED_TRACE(std::to_string(entry.command) + (entry.port == port ? " camera" : " module"));
        EXPECT_EQ(PortInfo(entry.port, entry.command), entry.expected);
    }

    std::uint32_t streams = 0;
    ASSERT_EQ(T().DevGetNumDataStreams(device, &streams), GC_ERR_SUCCESS);
    EXPECT_EQ(streams, 1u);
    char id[256] = {};
    std::size_t idSize = sizeof id;
    ASSERT_EQ(T().DevGetDataStreamID(device, 0, id, &idSize), GC_ERR_SUCCESS) << Error();
    EXPECT_EQ(std::string(id), std::string(kCameraID) + "_DS_0x0");
    // The preceding call has replaced it with the length of the ID, so the full buffer size is set
    // again.
    idSize = sizeof id;
    EXPECT_EQ(T().DevGetDataStreamID(device, 1, id, &idSize), GC_ERR_INVALID_INDEX);
    DS_HANDLE stream = nullptr;
    EXPECT_EQ(T().DevOpenDataStream(device, "other", &stream), GC_ERR_INVALID_ID);
}

// A camera without a streaming interface still opens. Its stream count reads 0, while the
// registers that describe a selected stream do not exist at all and are refused by address.
TEST_F(USBDevice, CameraWithoutStreamHasNoStreamRegisters)
{
    u3vsim::CameraConfig config;
    config.withStreamInterface = false;
    ASSERT_NO_FATAL_FAILURE(Start("", config));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    // A value other than the expected 0, so the comparison proves that the read wrote something.
    // The count of streams below starts at 7 for the same reason.
    std::int32_t value = 7;
    std::size_t size = 4;
    ASSERT_EQ(T().GCReadPort(device, 0x01060000, &value, &size), GC_ERR_SUCCESS) << Error();
    EXPECT_EQ(value, 0);
    for (const std::uint64_t address : {0x01050000u, 0x01070000u}) {
        size = 4;
        EXPECT_EQ(T().GCReadPort(device, address, &value, &size), GC_ERR_INVALID_ADDRESS);
    }
    std::uint32_t streams = 7;
    ASSERT_EQ(T().DevGetNumDataStreams(device, &streams), GC_ERR_SUCCESS);
    EXPECT_EQ(streams, 0u);
    char id[256];
    std::size_t idSize = sizeof id;
    // With no stream at all the answer is "not available", unlike the invalid index that a camera
    // with one stream returns for index 1.
    EXPECT_EQ(T().DevGetDataStreamID(device, 0, id, &idSize), GC_ERR_NOT_AVAILABLE);
}

// Without a cache nothing of the description crosses the link at the open,
// the consumer reads it from the camera, and the whole space but its last
// address reaches the camera.
TEST_F(USBDevice, WithoutCacheTheDescriptionStaysInTheCamera)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    // Has to be checked before the consumer's own read below, which raises the same counter.
    EXPECT_EQ(camera->DescriptionReads(), 0u);
    const PORT_HANDLE port = Port(device);
    EXPECT_EQ(URLs(port), std::vector<std::string>{DescriptionURL("RemoteDevice.xml")});
    std::string text(camera->Description().size(), '\0');
    std::size_t size = text.size();
    ASSERT_EQ(T().GCReadPort(port, u3vsim::reg::kDescriptionFile, &text[0], &size), GC_ERR_SUCCESS) << Error();
    EXPECT_EQ(text, camera->Description());
    EXPECT_GT(camera->DescriptionReads(), 0u);
    char byte = 0;
    size = 1;
    // The highest 64-bit address, refused even for a single byte.
    EXPECT_EQ(T().GCReadPort(port, ~std::uint64_t(0), &byte, &size), GC_ERR_INVALID_ADDRESS);
}

// Opens the camera three times. The first open fetches the description and stores it, the second
// must leave the stored file alone, and the third shows that the consumer's reads are answered
// without the camera.
TEST_F(USBDevice, CacheStoresOnceAndServesLaterOpens)
{
    ASSERT_NO_FATAL_FAILURE(Start("<XMLCacheFolder>cache</XMLCacheFolder>"));
    DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    EXPECT_EQ(camera->DescriptionFetches(), 1u);
    EXPECT_EQ(ReadFile(CacheFile()), camera->Description());
    struct stat info;
    ASSERT_EQ(::stat(CacheFile().c_str(), &info), 0);
    // The owner may write the file, everybody else may read it. The mask leaves out the bits that
    // tell the file type.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ASSERT_EQ(T().DevClose(device), GC_ERR_SUCCESS);
    // Served from the cache, the file is left as it is: the same file, not a rewritten one.
    const ino_t stored = info.st_ino;
    const DEV_HANDLE cached = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(cached, nullptr) << failure;
    ASSERT_EQ(::stat(CacheFile().c_str(), &info), 0);
    // The inode number identifies the file itself. A copy written under another name and renamed
    // into place would have the right content but another number.
    EXPECT_EQ(info.st_ino, stored);
    ASSERT_EQ(T().DevClose(cached), GC_ERR_SUCCESS);

    // Taken after the first fetch, which raised the counter. From here on neither the open nor the
    // consumer's read may raise it.
    const unsigned reads = camera->DescriptionReads();
    device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    const PORT_HANDLE port = Port(device);
    EXPECT_EQ(URLs(port), std::vector<std::string>{DescriptionURL("RemoteDevice.xml")});
    std::string text(camera->Description().size(), '\0');
    std::size_t size = text.size();
    ASSERT_EQ(T().GCReadPort(port, u3vsim::reg::kDescriptionFile, &text[0], &size), GC_ERR_SUCCESS) << Error();
    EXPECT_EQ(text, camera->Description());
    EXPECT_EQ(camera->DescriptionReads(), reads);
    // Served from host memory: read only; a read running past it is an
    // error when the camera refuses the rest.
    char byte = 'x';
    size = 1;
    EXPECT_EQ(T().GCWritePort(port, u3vsim::reg::kDescriptionFile, &byte, &size), GC_ERR_ACCESS_DENIED);
    char tail[16];
    size = sizeof tail;
    // Starts 8 bytes before the end of the description and asks for 16: the first 8 lie in host
    // memory, the other 8 belong to the camera. The read as a whole has to fail rather than return
    // the first half as a success.
    EXPECT_NE(T().GCReadPort(port, u3vsim::reg::kDescriptionFile + text.size() - 8, tail, &size), GC_ERR_SUCCESS);
}

// Puts something wrong in the cache file's place before each open: a file of another size, a file
// of the right size with other content, and a symbolic link. In each case the open succeeds,
// fetches once more, leaves a proper file behind and logs why.
TEST_F(USBDevice, DamagedOrPlantedCacheFilesAreFetchedAgain)
{
    ASSERT_NO_FATAL_FAILURE(Start("<XMLCacheFolder>cache</XMLCacheFolder>"));
    const std::string description = camera->Description();
    fs::create_directories(directory.Path() + "/cache");
    const std::string victim = directory.Path() + "/victim";
    const struct
    {
        const char* name;
        // Runs just before the open of its own row, on the good file that the previous row left
        // behind.
        std::function<void()> damage;
        const char* logged;
    } kCases[] = {
        {"short", [&] { directory.Write("cache/" + Hex(camera->DescriptionSha1()), description.substr(1)); },
         "Invalid file size found"},
        {"changed",
         [&] {
             std::string changed = description;
             // Flips one bit and keeps the length, so the size check passes and the content has to
             // give the damage away.
             changed[10] ^= 1;
             directory.Write("cache/" + Hex(camera->DescriptionSha1()), changed);
         },
         "Cache file is corrupt"},
        {"link",
         [&] {
             // A link cannot be created over an existing name, so the good file of the previous
             // row has to go first.
             fs::remove(CacheFile());
             directory.Write("victim", "keep");
             fs::create_symlink(victim, CacheFile());
         },
         "Could not load XML cache file with hash"},
    };
    for (const auto& entry : kCases) {
        SCOPED_TRACE(entry.name);
        entry.damage();
        const unsigned fetches = camera->DescriptionFetches();
        const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
        ASSERT_NE(device, nullptr) << failure;
        EXPECT_EQ(camera->DescriptionFetches(), fetches + 1);
        // symlink_status does not follow links, so a link left in place would be reported as a
        // link and fail here even if its target held the right content.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(CacheFile())));
        EXPECT_EQ(ReadFile(CacheFile()), description);
        EXPECT_TRUE(Logged(entry.logged));
        ASSERT_EQ(T().DevClose(device), GC_ERR_SUCCESS);
    }
    // The link was replaced, not written through: the file it pointed to keeps its content.
    EXPECT_EQ(ReadFile(victim), "keep");
}

// When each transfer arrives damaged, the producer gives up after the third fetch. The open
// succeeds nevertheless, nothing is stored in the cache, and the description address leads to the
// camera again.
TEST_F(USBDevice, PersistentlyDamagedTransfersCostThreeFetches)
{
    ASSERT_NO_FATAL_FAILURE(Start("<XMLCacheFolder>cache</XMLCacheFolder>"));
    camera->SetDescriptionCorrupt(true);
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    EXPECT_EQ(camera->DescriptionFetches(), 3u);
    EXPECT_TRUE(Logged("Could not load XML file from device (Reason: Too many retries - Error: Error (-1001))"));
    EXPECT_FALSE(fs::exists(CacheFile()));
    // No description register: the consumer reads the camera itself.
    const unsigned reads = camera->DescriptionReads();
    char head[8];
    std::size_t size = sizeof head;
    ASSERT_EQ(T().GCReadPort(Port(device), u3vsim::reg::kDescriptionFile, head, &size), GC_ERR_SUCCESS);
    // One read of 8 bytes costs the camera one read, which shows that no damaged copy is served
    // from the host.
    EXPECT_EQ(camera->DescriptionReads(), reads + 1);
}

// Debug copies go into a folder named after the device ID. The second half makes that folder
// impossible to create and expects the open to succeed, with the failure in the log alone.
TEST_F(USBDevice, DebugCopiesAreWrittenAndTheirFailureOnlyLogged)
{
    ASSERT_NO_FATAL_FAILURE(Start("<SaveRemoteDeviceXMLFiles>true</SaveRemoteDeviceXMLFiles>"
                                  "<DebugFilesFolder>debug</DebugFilesFolder>"));
    DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    const std::string copy = directory.Path() + "/debug/" + kCameraID + "/RemoteDevice.xml";
    EXPECT_EQ(ReadFile(copy), camera->Description());
    ASSERT_EQ(T().DevClose(device), GC_ERR_SUCCESS);

    // A file where the device's folder belongs: the open goes on.
    fs::remove_all(directory.Path() + "/debug/" + kCameraID);
    directory.Write(std::string("debug/") + kCameraID, "in the way");
    device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    EXPECT_TRUE(Logged("Could not write debug copy RemoteDevice.xml"));
}

// A size the camera states is not trusted with an allocation: such a
// description stays in the camera.
TEST_F(USBDevice, OversizedManifestEntryIsNotFetched)
{
    u3vsim::CameraConfig config;
    // 2 to the power of 40, which is 1099511627776 bytes, or 10000000000 in hexadecimal. The log
    // message below contains the first form and the URL the second.
    config.manifestFileSize = std::uint64_t(1) << 40;
    ASSERT_NO_FATAL_FAILURE(Start("<XMLCacheFolder>cache</XMLCacheFolder>", config));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    EXPECT_EQ(camera->DescriptionReads(), 0u);
    EXPECT_TRUE(Logged("Description RemoteDevice.xml too large to hold (1099511627776 bytes)."));
    // The URL still passes on the camera's own address and size, so a consumer can see the entry
    // even though the producer has not read it.
    EXPECT_EQ(URLs(Port(device)),
              std::vector<std::string>{"local:RemoteDevice.xml;100000;10000000000?SchemaVersion=1.1"});
}

// A GUID is device data: as a folder name it keeps to safe characters.
TEST_F(USBDevice, DeviceIDBecomesASafeFolderName)
{
    u3vsim::CameraConfig config;
    // The slashes turn into underscores and the dots stay, so the device ID "DEV_X/../../evil"
    // becomes the single folder name "DEV_X_.._.._evil". Opening still takes the unchanged ID.
    config.guid = "X/../../evil";
    ASSERT_NO_FATAL_FAILURE(Start("<SaveRemoteDeviceXMLFiles>true</SaveRemoteDeviceXMLFiles>"
                                  "<DebugFilesFolder>debug/inner</DebugFilesFolder>",
                                  config));
    const DEV_HANDLE device = Open("DEV_X/../../evil", DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    EXPECT_EQ(ReadFile(directory.Path() + "/debug/inner/DEV_X_.._.._evil/RemoteDevice.xml"), camera->Description());
    EXPECT_FALSE(fs::exists(directory.Path() + "/evil"));
    // Used as a path, the ID would climb out of DEV_X and inner and end in debug/evil. The
    // two-level debug folder keeps even that place within the temporary directory, where the test
    // can look for it.
    EXPECT_FALSE(fs::exists(directory.Path() + "/debug/evil"));
}

// With two manifest entries the names get an index, while a single entry is plain
// RemoteDevice.xml. Both entries here refer to the same description, so one cache file serves
// them.
TEST_F(USBDevice, ManifestEntriesAreNamedByIndexAndShareTheirCacheFile)
{
    u3vsim::CameraConfig config;
    config.manifestEntries = 2;
    ASSERT_NO_FATAL_FAILURE(Start("<XMLCacheFolder>cache</XMLCacheFolder>", config));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    EXPECT_EQ(URLs(Port(device)),
              (std::vector<std::string>{DescriptionURL("RemoteDevice0.xml"), DescriptionURL("RemoteDevice1.xml")}));
    EXPECT_EQ(ReadFile(CacheFile()), camera->Description());
    // Counts the whole folder, so a second copy or a temporary file left behind would fail as
    // well.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory.Path() + "/cache"), fs::directory_iterator()), 1);
}

// Switches the cache on together with the replacement. The tests that use it write Remote.xml into
// the directory before Start.
const char* const kReplacing =
    "<XMLCacheFolder>cache</XMLCacheFolder><RemoteDeviceXMLFile>Remote.xml</RemoteDeviceXMLFile>";

// The settings' description replaces the camera's at the top of the address
// space, also for a camera whose manifest lists nothing.
TEST_F(USBDevice, SettingsDescriptionReplacesTheCamerasAtTheTop)
{
    const std::string text = TLUSBTest::DescriptionText(TLUSBTest::kGoodAttributes, 300);
    directory.Write("Remote.xml", text);
    u3vsim::CameraConfig config;
    config.manifestEntries = 0;
    ASSERT_NO_FATAL_FAILURE(Start(kReplacing, config));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    const PORT_HANDLE port = Port(device);
    char expected[128];
    // The text is placed so that its last byte has the highest address. The unsigned subtraction
    // wraps around: 300 bytes (12C) would start at FFFFFFFFFFFFFED4. Here the schema version has
    // three parts, unlike in the URL of the camera's own description.
    std::snprintf(expected, sizeof expected, "local:Remote.xml;%llX;%zX?SchemaVersion=1.1.0",
                  static_cast<unsigned long long>(0 - static_cast<std::uint64_t>(text.size())), text.size());
    EXPECT_EQ(URLs(port), std::vector<std::string>{expected});
    std::string served(text.size(), '\0');
    std::size_t size = served.size();
    ASSERT_EQ(T().GCReadPort(port, 0 - static_cast<std::uint64_t>(text.size()), &served[0], &size), GC_ERR_SUCCESS)
        << Error();
    EXPECT_EQ(served, text);
}

// The replacement changes which URL is offered, not what the camera's addresses mean. The camera's
// description is fetched and cached but not listed, and a read at its address goes to the camera,
// which the counter shows.
TEST_F(USBDevice, SettingsDescriptionLeavesTheManifestAddressesToTheCamera)
{
    const std::string text = TLUSBTest::DescriptionText(TLUSBTest::kGoodAttributes, 300);
    directory.Write("Remote.xml", text);
    ASSERT_NO_FATAL_FAILURE(Start(kReplacing));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    EXPECT_EQ(URLs(Port(device)).size(), 1u);
    // Cached all the same, but read from the camera.
    EXPECT_EQ(ReadFile(CacheFile()), camera->Description());
    const unsigned reads = camera->DescriptionReads();
    char head[8];
    std::size_t size = sizeof head;
    ASSERT_EQ(T().GCReadPort(Port(device), u3vsim::reg::kDescriptionFile, head, &size), GC_ERR_SUCCESS) << Error();
    EXPECT_EQ(camera->DescriptionReads(), reads + 1);
}

} // namespace

namespace {

// A stream of four announced and queued buffers of the camera's payload size,
// started without a limit on a camera that sends.
struct CapturingStream
{
    DS_HANDLE stream = nullptr;
    EVENT_HANDLE event = nullptr;
    // The image memory belongs to the caller and is handed to the stream by address. It must
    // neither move nor be freed until the buffers are revoked or the stream is closed.
    std::vector<std::vector<std::uint8_t>> memory;
    std::vector<BUFFER_HANDLE> buffers;
};

// Polls until the condition holds, for up to a minute by the clock.
bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Adds a running stream to the fixture, for tests about what happens to transfers and buffers when
// an acquisition is disturbed.
class USBCapture : public USBDevice
{
protected:
    // Brings a stream into steady flow: buffers queued and the event registered before the host
    // starts, and the camera started last, so that the first frame finds a buffer and a listener.
    // It returns after the given number of deliveries, with each delivered buffer queued again.
    // Its assertions leave this method alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void StartCapture(DEV_HANDLE device, CapturingStream& capture, int frames = 3)
    {
        const std::string streamID = std::string(kCameraID) + "_DS_0x0";
        ASSERT_EQ(T().DevOpenDataStream(device, streamID.c_str(), &capture.stream), GC_ERR_SUCCESS) << Error();
        std::size_t payload = 0;
        std::size_t size = sizeof payload;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        ASSERT_EQ(T().DSGetInfo(capture.stream, STREAM_INFO_PAYLOAD_SIZE, &type, &payload, &size), GC_ERR_SUCCESS);
        // All four blocks are allocated before the first is announced; adding one later could move
        // the outer vector, though the caller's handles refer to the data of each block.
        capture.memory.assign(4, std::vector<std::uint8_t>(payload, 0xEE));
        for (auto& block : capture.memory) {
            BUFFER_HANDLE buffer = nullptr;
            ASSERT_EQ(T().DSAnnounceBuffer(capture.stream, block.data(), payload, nullptr, &buffer), GC_ERR_SUCCESS)
                << Error();
            ASSERT_EQ(T().DSQueueBuffer(capture.stream, buffer), GC_ERR_SUCCESS) << Error();
            capture.buffers.push_back(buffer);
        }
        ASSERT_EQ(T().GCRegisterEvent(capture.stream, EVENT_NEW_BUFFER, &capture.event), GC_ERR_SUCCESS) << Error();
        ASSERT_EQ(T().DSStartAcquisition(capture.stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
            << Error();
        const std::uint32_t start = 1;
        size = sizeof start;
        ASSERT_EQ(T().GCWritePort(Port(device), u3vsim::reg::kAcquisitionStart, &start, &size), GC_ERR_SUCCESS)
            << Error();
        // Frames flow: each delivered buffer goes straight back to the camera.
        for (int frame = 0; frame < frames; ++frame) {
            S_EVENT_NEW_BUFFER delivered = {};
            size = sizeof delivered;
            ASSERT_EQ(T().EventGetData(capture.event, &delivered, &size, 60000), GC_ERR_SUCCESS) << Error();
            ASSERT_EQ(T().DSQueueBuffer(capture.stream, delivered.BufferHandle), GC_ERR_SUCCESS) << Error();
        }
    }

    void RefuseATransferWhileStreaming(int error);

    // A query that fails counts as still grabbing, and the flag starts as 1. A test waiting for
    // the end of an acquisition thus cannot take an error for that end.
    bool Grabbing(DS_HANDLE stream)
    {
        bool8_t grabbing = 1;
        std::size_t size = sizeof grabbing;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        return T().DSGetInfo(stream, STREAM_INFO_IS_GRABBING, &type, &grabbing, &size) != GC_ERR_SUCCESS ||
               grabbing != 0;
    }
};

} // namespace

// The host refuses the second transfer of a block after taking its first (the
// camera unplugged between the two submissions, or the usbfs memory limit
// reached): the acquisition ends, every buffer comes back and can be flushed
// and revoked, and stream, device and producer close cleanly.
void USBCapture::RefuseATransferWhileStreaming(int error)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    CapturingStream capture;
    ASSERT_NO_FATAL_FAILURE(StartCapture(device, capture));
    // Every buffer is filled: the next queued one starts a block whose
    // leader is taken and whose next transfer is refused.
    S_EVENT_NEW_BUFFER delivered = {};
    std::size_t size = sizeof delivered;
    ASSERT_EQ(T().EventGetData(capture.event, &delivered, &size, 60000), GC_ERR_SUCCESS) << Error();
    // Armed before the buffer is queued, because queueing is what triggers the submissions. The 1
    // lets the block's leader through, so the refusal hits the transfer after it.
    camera->FailNextSubmit(error, 1);
    ASSERT_EQ(T().DSQueueBuffer(capture.stream, delivered.BufferHandle), GC_ERR_SUCCESS) << Error();
    // The acquisition has to end by itself; nobody has stopped it yet.
    ASSERT_TRUE(Eventually([&] { return !Grabbing(capture.stream); }));
    // ENODEV stands for a camera that is gone, so it is really taken off the bus before the
    // cleanup. With ENOMEM it stays plugged, and the same cleanup runs against a present camera.
    if (error == ENODEV)
        bus->Unplug(*camera);
    // Ended by the failure already.
    EXPECT_EQ(T().DSStopAcquisition(capture.stream, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS) << Error();
    // Takes the buffers out of the input and output queues. Revoking comes after it, since a
    // buffer that is still queued cannot be revoked.
    EXPECT_EQ(T().DSFlushQueue(capture.stream, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS) << Error();
    for (BUFFER_HANDLE buffer : capture.buffers)
        EXPECT_EQ(T().DSRevokeBuffer(capture.stream, buffer, nullptr, nullptr), GC_ERR_SUCCESS) << Error();
    EXPECT_EQ(T().GCUnregisterEvent(capture.stream, EVENT_NEW_BUFFER), GC_ERR_SUCCESS) << Error();
    EXPECT_EQ(T().DSClose(capture.stream), GC_ERR_SUCCESS) << Error();
    EXPECT_EQ(T().DevClose(device), GC_ERR_SUCCESS) << Error();
}

TEST_F(USBCapture, UnplugBetweenTwoSubmissionsLeavesEveryBufferFlushableAndRevocable)
{
    ASSERT_NO_FATAL_FAILURE(RefuseATransferWhileStreaming(ENODEV));
}

TEST_F(USBCapture, MemoryLimitBetweenTwoSubmissionsLeavesEveryBufferFlushableAndRevocable)
{
    ASSERT_NO_FATAL_FAILURE(RefuseATransferWhileStreaming(ENOMEM));
}

// A camera that pulls itself out while it is open, idle or streaming: what
// the producer opened of it goes with the device's close. The close wakes an
// enumeration pass before the unplug is reported, as udev reports it after
// the kernel has dropped the device: the pass finds the camera still listed
// by libusb, tries to open it and lets it leave. Nothing of the camera stays
// open after the unplug.
TEST_F(USBCapture, ACameraPulledWhileOpenLeavesNothingOpenAfterTheClose)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    // Refreshes the device list until it shows the given number of cameras. It is used in both
    // directions: 1 before a round begins, 0 once the pulled camera has left.
    const auto listed = [&](std::uint32_t cameras) {
        return Eventually([&] {
            std::uint32_t count = 0;
            return T().IFUpdateDeviceList(interface, nullptr, 0) == GC_ERR_SUCCESS &&
                   T().IFGetNumDevices(interface, &count) == GC_ERR_SUCCESS && count == cameras;
        });
    };
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streaming" : "idle");
        ASSERT_TRUE(listed(1));
        const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
        ASSERT_NE(device, nullptr) << failure;
        CapturingStream capture;
        if (streaming) {
            ASSERT_NO_FATAL_FAILURE(StartCapture(device, capture));
        }
        // Arms the pull without causing it: the camera leaves at a later request, which is the
        // register read in the idle round and a transfer of the stream in the other.
        camera->PullAtRequest(1);
        if (streaming) {
            // At the stream's next transfer: buffers go back to the stream as they come.
            ASSERT_TRUE(Eventually([&] {
                S_EVENT_NEW_BUFFER delivered = {};
                std::size_t size = sizeof delivered;
                // The result of queueing is ignored, since the camera may be pulled at this very
                // moment and the call may then fail. The short timeout of 10 ms lets the loop come
                // back to check whether the camera is still plugged.
                if (T().EventGetData(capture.event, &delivered, &size, 10) == GC_ERR_SUCCESS)
                    T().DSQueueBuffer(capture.stream, delivered.BufferHandle);
                return !camera->IsPlugged();
            }));
            EXPECT_EQ(T().DSStopAcquisition(capture.stream, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS) << Error();
            EXPECT_EQ(T().DSFlushQueue(capture.stream, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS) << Error();
            for (BUFFER_HANDLE buffer : capture.buffers)
                EXPECT_EQ(T().DSRevokeBuffer(capture.stream, buffer, nullptr, nullptr), GC_ERR_SUCCESS) << Error();
            EXPECT_EQ(T().DSClose(capture.stream), GC_ERR_SUCCESS) << Error();
        } else {
            std::uint32_t width = 0;
            std::size_t size = sizeof width;
            EXPECT_NE(T().GCReadPort(Port(device), u3vsim::reg::kWidth, &width, &size), GC_ERR_SUCCESS);
            EXPECT_FALSE(camera->IsPlugged());
        }
        EXPECT_EQ(T().DevClose(device), GC_ERR_SUCCESS) << Error();
        // The camera must vanish from the list before the bus reports the unplug on the next line.
        // Swapping the two would no longer exercise an enumeration that meets a camera already
        // gone.
        ASSERT_TRUE(listed(0));
        bus->Unplug(*camera);
        // Polled, because the last descriptor may be closed a little after the device list has
        // changed.
        EXPECT_TRUE(Eventually([&] { return bus->DescriptorCount(*camera) == 0; }))
            << bus->DescriptorCount(*camera) << " descriptors of the camera left";
        // Makes the camera available for the streaming round, which starts by waiting for it to be
        // listed.
        bus->Replug(*camera);
    }
}

// The whole grab through the exports: the device opens its one stream, which
// fills announced buffers once the camera's acquisition runs; closing the
// device closes the stream it opened, and the stream opens again afterwards.
TEST_F(USBDevice, StreamGrabsTenFramesInOrderAndClosesWithTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const std::string streamID = std::string(kCameraID) + "_DS_0x0";
    // Round 0 leaves the stream open for the device's close to take along. Round 1 closes the
    // stream, opens it again on the same device and then closes the device. Round 1 also shows
    // that the camera streams again after the first way of closing.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
        ASSERT_NE(device, nullptr) << failure;
        DS_HANDLE stream = nullptr;
        ASSERT_EQ(T().DevOpenDataStream(device, streamID.c_str(), &stream), GC_ERR_SUCCESS) << Error();
        DS_HANDLE second = nullptr;
        EXPECT_EQ(T().DevOpenDataStream(device, streamID.c_str(), &second), GC_ERR_RESOURCE_IN_USE);
        EXPECT_EQ(Answer([&](INFO_DATATYPE* type, void* buffer, std::size_t* size) {
                      return T().DSGetInfo(stream, STREAM_INFO_ID, type, buffer, size);
                  }),
                  streamID);

        std::size_t payload = 0;
        std::size_t size = sizeof payload;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        ASSERT_EQ(T().DSGetInfo(stream, STREAM_INFO_PAYLOAD_SIZE, &type, &payload, &size), GC_ERR_SUCCESS);
        // 64 columns by 48 rows at one byte per pixel, 3072 bytes.
        ASSERT_EQ(payload, 64u * 48u);
        std::vector<std::vector<std::uint8_t>> memory(4, std::vector<std::uint8_t>(payload, 0xEE));
        for (auto& block : memory) {
            BUFFER_HANDLE buffer = nullptr;
            // The block's address is passed a second time as the private pointer, so the
            // new-buffer event leads straight to the image bytes.
            ASSERT_EQ(T().DSAnnounceBuffer(stream, block.data(), payload, block.data(), &buffer), GC_ERR_SUCCESS)
                << Error();
            ASSERT_EQ(T().DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS) << Error();
        }
        EVENT_HANDLE event = nullptr;
        ASSERT_EQ(T().GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS) << Error();
        // Ten buffers are asked for and ten are read below. With four announced, they have to be
        // queued again on the way.
        ASSERT_EQ(T().DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, 10), GC_ERR_SUCCESS) << Error();
        const std::uint32_t start = 1;
        size = sizeof start;
        ASSERT_EQ(T().GCWritePort(Port(device), u3vsim::reg::kAcquisitionStart, &start, &size), GC_ERR_SUCCESS)
            << Error();
        for (std::uint64_t frame = 0; frame < 10; ++frame) {
            S_EVENT_NEW_BUFFER delivered = {};
            size = sizeof delivered;
            ASSERT_EQ(T().EventGetData(event, &delivered, &size, 5000), GC_ERR_SUCCESS) << frame << " " << Error();
            std::uint64_t id = ~0ull;
            size = sizeof id;
            ASSERT_EQ(T().DSGetBufferInfo(stream, delivered.BufferHandle, BUFFER_INFO_FRAMEID, &type, &id, &size),
                      GC_ERR_SUCCESS);
            EXPECT_EQ(id, frame);
            // The simulated image's bytes count up from the frame id.
            EXPECT_EQ(static_cast<std::uint8_t*>(delivered.pUserPointer)[5], std::uint8_t(frame + 5));
            ASSERT_EQ(T().DSQueueBuffer(stream, delivered.BufferHandle), GC_ERR_SUCCESS) << Error();
        }
        EXPECT_EQ(T().DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << Error();
        if (round == 0) {
            // The stream stays open: the device's close takes it along.
            ASSERT_EQ(T().DevClose(device), GC_ERR_SUCCESS) << Error();
            // The handle became invalid when its device was closed.
            EXPECT_EQ(T().DSClose(stream), GC_ERR_INVALID_HANDLE);
        } else {
            ASSERT_EQ(T().DSClose(stream), GC_ERR_SUCCESS) << Error();
            ASSERT_EQ(T().DevOpenDataStream(device, streamID.c_str(), &stream), GC_ERR_SUCCESS) << Error();
            ASSERT_EQ(T().DevClose(device), GC_ERR_SUCCESS) << Error();
        }
    }
}

// Buffers the producer allocates keep the caller's private pointer through the
// new-buffer event and the revoke, and a count given at the start ends the
// acquisition after that many buffers with the rest still queued.
TEST_F(USBCapture, AllocatedBuffersKeepTheirPrivatePointerAndTheCountEndsTheAcquisition)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    DS_HANDLE stream = nullptr;
    ASSERT_EQ(T().DevOpenDataStream(device, (std::string(kCameraID) + "_DS_0x0").c_str(), &stream),
              GC_ERR_SUCCESS)
        << Error();
    std::size_t payload = 0;
    std::size_t size = sizeof payload;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    ASSERT_EQ(T().DSGetInfo(stream, STREAM_INFO_PAYLOAD_SIZE, &type, &payload, &size), GC_ERR_SUCCESS);
    // The values do not matter; the four addresses serve as private pointers that can be told
    // apart.
    int tags[4] = {};
    std::map<BUFFER_HANDLE, void*> privates;
    for (int& tag : tags) {
        BUFFER_HANDLE buffer = nullptr;
        ASSERT_EQ(T().DSAllocAndAnnounceBuffer(stream, payload, &tag, &buffer), GC_ERR_SUCCESS) << Error();
        ASSERT_EQ(T().DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS) << Error();
        privates[buffer] = &tag;
    }
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(T().GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS) << Error();
    ASSERT_EQ(T().DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, 3), GC_ERR_SUCCESS) << Error();
    const std::uint32_t start = 1;
    size = sizeof start;
    ASSERT_EQ(T().GCWritePort(Port(device), u3vsim::reg::kAcquisitionStart, &start, &size), GC_ERR_SUCCESS)
        << Error();
    for (int frame = 0; frame < 3; ++frame) {
        S_EVENT_NEW_BUFFER delivered = {};
        size = sizeof delivered;
        ASSERT_EQ(T().EventGetData(event, &delivered, &size, 60000), GC_ERR_SUCCESS)
            << frame << " " << Error();
        // Checked before the lookup, because operator[] would add an unknown handle with a null
        // pointer.
        ASSERT_EQ(privates.count(delivered.BufferHandle), 1u);
        EXPECT_EQ(delivered.pUserPointer, privates[delivered.BufferHandle]);
    }
    ASSERT_TRUE(Eventually([&] { return !Grabbing(stream); }));
    std::size_t queued = 0;
    size = sizeof queued;
    ASSERT_EQ(T().DSGetInfo(stream, STREAM_INFO_NUM_QUEUED, &type, &queued, &size), GC_ERR_SUCCESS)
        << Error();
    // Four buffers were queued and three filled, and none was queued again, so one is left.
    EXPECT_EQ(queued, 1u);

    ASSERT_EQ(T().DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << Error();
    ASSERT_EQ(T().DSFlushQueue(stream, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS) << Error();
    for (const auto& entry : privates) {
        // Starts as some non-null address, so the null expected below must have been written by
        // the revoke.
        void* memory = &payload;
        void* tag = nullptr;
        ASSERT_EQ(T().DSRevokeBuffer(stream, entry.first, &memory, &tag), GC_ERR_SUCCESS) << Error();
        EXPECT_EQ(memory, nullptr); // the producer's own memory is not handed out
        EXPECT_EQ(tag, entry.second);
    }
    EXPECT_EQ(T().DSClose(stream), GC_ERR_SUCCESS) << Error();
    EXPECT_EQ(T().DevClose(device), GC_ERR_SUCCESS) << Error();
}

// MaxTransferSize in the settings reaches the stream's transfer plan: the
// camera is told to cut its payload of 3072 bytes into transfers of that size
// (rounded down to whole packets of 1024 bytes); without the setting one
// transfer is larger than the whole payload. Each case loads its own producer,
// which reads its settings once.
struct TransferSizeCase
{
    const char* settings;
    std::uint32_t transferSize;
    // Counts the transfers of full transferSize; what remains of the payload is not included. With
    // a size of 2048, one transfer is counted and 1024 of the 3072 bytes are left over.
    std::uint32_t transferCount;
};

class USBDeviceTransferSize : public USBDevice, public ::testing::WithParamInterface<TransferSizeCase>
{
};

// Starting the host side is enough, since it programs the camera's stream registers. The camera's
// own acquisition is not started, so the buffer stays empty and the stop uses the kill flag.
// Closing the device then closes the stream.
TEST_P(USBDeviceTransferSize, SettingCutsThePayloadOnTheWire)
{
    ASSERT_NO_FATAL_FAILURE(Start(GetParam().settings));
    const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
    ASSERT_NE(device, nullptr) << failure;
    DS_HANDLE stream = nullptr;
    ASSERT_EQ(T().DevOpenDataStream(device, (std::string(kCameraID) + "_DS_0x0").c_str(), &stream),
              GC_ERR_SUCCESS)
        << Error();
    BUFFER_HANDLE buffer = nullptr;
    ASSERT_EQ(T().DSAllocAndAnnounceBuffer(stream, 64 * 48, nullptr, &buffer), GC_ERR_SUCCESS) << Error();
    ASSERT_EQ(T().DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS) << Error();
    ASSERT_EQ(T().DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS) << Error();
    EXPECT_EQ(camera->ReadRegister(u3vsim::reg::kSIRM + u3vsim::reg::kSIPayloadTransferSize, 4),
              GetParam().transferSize);
    EXPECT_EQ(camera->ReadRegister(u3vsim::reg::kSIRM + u3vsim::reg::kSIPayloadTransferCount, 4),
              GetParam().transferCount);
    EXPECT_EQ(T().DSStopAcquisition(stream, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS) << Error();
    EXPECT_EQ(T().DevClose(device), GC_ERR_SUCCESS) << Error();
}

// A payload of 3072 bytes is cut into 3 transfers of 1024. A setting of 2500 is rounded down to
// 2048, which fits once. Without a setting no full-size transfer fits into the payload, and both
// registers read 0.
INSTANTIATE_TEST_SUITE_P(
    Settings, USBDeviceTransferSize,
    ::testing::Values(TransferSizeCase{"", 0, 0},
                      TransferSizeCase{"<MaxTransferSize>1024</MaxTransferSize>", 1024, 3},
                      TransferSizeCase{"<MaxTransferSize>2500</MaxTransferSize>", 2048, 1}));

// Bit 0 of the GCInitLibEx option, and only that bit, lets the stream take
// buffers during acquisition: it then needs none announced before the start.
TEST_F(USBDevice, InitOptionBitZeroDecidesTheStreamsAnnounceMinimum)
{
    ASSERT_NO_FATAL_FAILURE(Start(""));
    const struct
    {
        const char* init;
        std::function<GC_ERROR()> call;
        // Option 2 gives the same as 0, and option 3 the same as 1, which separates bit 0 from the
        // bit above it.
        std::size_t minimum;
    } kCases[] = {{"GCInitLib", [&] { return T().GCInitLib(); }, 1},
                  {"GCInitLibEx(0)", [&] { return T().GCInitLibEx(0); }, 1},
                  {"GCInitLibEx(1)", [&] { return T().GCInitLibEx(1); }, 0},
                  {"GCInitLibEx(2)", [&] { return T().GCInitLibEx(2); }, 1},
                  {"GCInitLibEx(3)", [&] { return T().GCInitLibEx(3); }, 0}};
    for (const auto& entry : kCases) {
        SCOPED_TRACE(entry.init);
        // Ends the initialisation made by Start or by the previous row, since the option is given
        // when the library is initialised. The old system and interface handles are void from here
        // and are opened again into the same members; TearDown closes the last row's.
        ASSERT_EQ(T().GCCloseLib(), GC_ERR_SUCCESS);
        ASSERT_EQ(entry.call(), GC_ERR_SUCCESS) << Error();
        ASSERT_EQ(T().TLOpen(&system), GC_ERR_SUCCESS) << Error();
        ASSERT_EQ(T().TLUpdateInterfaceList(system, nullptr, 0), GC_ERR_SUCCESS);
        ASSERT_EQ(T().TLOpenInterface(system, "LorixUSBInterface_0x0", &interface), GC_ERR_SUCCESS)
            << Error();
        ASSERT_TRUE(WaitUntil([&] {
            std::uint32_t count = 0;
            return T().IFUpdateDeviceList(interface, nullptr, 0) == GC_ERR_SUCCESS &&
                   T().IFGetNumDevices(interface, &count) == GC_ERR_SUCCESS && count == 1;
        }));
        const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
        ASSERT_NE(device, nullptr) << failure;
        DS_HANDLE stream = nullptr;
        ASSERT_EQ(T().DevOpenDataStream(device, (std::string(kCameraID) + "_DS_0x0").c_str(), &stream),
                  GC_ERR_SUCCESS)
            << Error();
        // An impossible minimum, so an expected 0 has to come from the producer.
        std::size_t minimum = ~std::size_t(0);
        std::size_t size = sizeof minimum;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        ASSERT_EQ(T().DSGetInfo(stream, STREAM_INFO_BUF_ANNOUNCE_MIN, &type, &minimum, &size), GC_ERR_SUCCESS)
            << Error();
        EXPECT_EQ(minimum, entry.minimum);
        EXPECT_EQ(T().DevClose(device), GC_ERR_SUCCESS) << Error();
    }
}

// A close during capture cancels the stream's transfers in flight instead of
// waiting for them: the next frame is seconds away, and each of several
// closes still returns well within a second.
TEST_F(USBCapture, CloseDuringCaptureCancelsTheTransfersInFlight)
{
    u3vsim::CameraConfig config;
    // Three seconds between frames. A close that waited for the next frame would take clearly
    // longer than the 1000 ms allowed below.
    config.framePeriodUs = 3000000;
    ASSERT_NO_FATAL_FAILURE(Start("", config));
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const DEV_HANDLE device = Open(kCameraID, DEVICE_ACCESS_EXCLUSIVE);
        ASSERT_NE(device, nullptr) << failure;
        CapturingStream capture;
        // One frame is enough to prove that the stream runs; the default of three would add two
        // more periods to each round.
        ASSERT_NO_FATAL_FAILURE(StartCapture(device, capture, 1));
        // Makes sure that the camera holds a pending stream transfer, since without one the close
        // would have nothing to cancel and its speed would prove nothing.
        ASSERT_TRUE(Eventually([&] { return camera->HeldCount(u3vsim::kStreamEndpoint) > 0; }));
        const auto before = std::chrono::steady_clock::now();
        ASSERT_EQ(T().DevClose(device), GC_ERR_SUCCESS) << Error();
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
                      .count(),
                  1000);
        // The device's close took the stream along: the camera's stream is off.
        EXPECT_EQ(camera->ReadRegister(u3vsim::reg::kSIRM + u3vsim::reg::kSIControl, 4) & 1u, 0u);
    }
}
