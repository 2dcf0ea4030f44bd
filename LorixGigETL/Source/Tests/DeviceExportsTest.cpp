// A camera opened through the exports: the fake camera in a test bed of the
// test's own, found by the interface, opened with control, kept through the
// heartbeat, its description read through the remote port, and its loss
// noticed; opened right after its interface by a consumer that keeps none
// open; and a refused open that leaves the camera alone. Needs root.
#include "DirectGvcp.h"
#include "NetNsBed.h"
#include "ProducerLoader.h"
#include "Simulator/GvcpSimulator.h"
#include "WireCapture.h"

#include <GenTL.h>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gige/Gvcp.h>
#include <gige/GvcpDiscovery.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using gige::test::GvcpSimulator;
using gige::test::MakeAck;
using gige::test::NetNsBed;
using gige::test::WireCapture;
using namespace std::chrono_literals;

constexpr uint32_t kCamera = 0x0ACD0502;
constexpr const char* kFakeCameraId = "DEV_000000000000";

// The exports a test of an opened camera uses.
struct Exports
{
    explicit Exports(const ProducerLoader& p)
        : readPort(p.Fn<PGCReadPort>("GCReadPort")),
          readStacked(p.Fn<PGCReadPortStacked>("GCReadPortStacked")),
          deviceInfo(p.Fn<PIFGetDeviceInfo>("IFGetDeviceInfo")),
          updateList(p.Fn<PIFUpdateDeviceList>("IFUpdateDeviceList")),
          numDevices(p.Fn<PIFGetNumDevices>("IFGetNumDevices"))
    {
    }
    PGCReadPort readPort;
    PGCReadPortStacked readStacked;
    PIFGetDeviceInfo deviceInfo;
    PIFUpdateDeviceList updateList;
    PIFGetNumDevices numDevices;

    int32_t AccessStatus(IF_HANDLE iface, const char* id) const
    {
        int32_t status = -1;
        size_t size = sizeof status;
        INFO_DATATYPE type = 0;
        return deviceInfo(iface, id, DEVICE_INFO_ACCESS_STATUS, &type, &status, &size) == GC_ERR_SUCCESS
                   ? status
                   : -1;
    }
    // A big-endian register of the camera, or the read's error code.
    int32_t ReadRegister(PORT_HANDLE port, uint64_t address, uint32_t* value) const
    {
        uint8_t raw[4] = {};
        size_t size = 4;
        const int32_t r = readPort(port, address, raw, &size);
        *value = gige::ReadBE32(raw);
        return r;
    }
};

struct Opened
{
    TL_HANDLE tl = nullptr;
    IF_HANDLE iface = nullptr;
};

// GCInitLib, TLOpen and the bed's one interface.
void OpenInterface(const ProducerLoader& p, Opened& o)
{
    ASSERT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
    ASSERT_EQ(p.Fn<PTLOpen>("TLOpen")(&o.tl), GC_ERR_SUCCESS);
    bool8_t changed = 0;
    p.Fn<PTLUpdateInterfaceList>("TLUpdateInterfaceList")(o.tl, &changed, 0);
    char id[64] = {};
    size_t size = sizeof id;
    ASSERT_EQ(p.Fn<PTLGetInterfaceID>("TLGetInterfaceID")(o.tl, 0, id, &size), GC_ERR_SUCCESS);
    ASSERT_EQ(p.Fn<PTLOpenInterface>("TLOpenInterface")(o.tl, id, &o.iface), GC_ERR_SUCCESS);
}

void CloseAll(const ProducerLoader& p, Opened& o)
{
    EXPECT_EQ(p.Fn<PIFClose>("IFClose")(o.iface), GC_ERR_SUCCESS);
    EXPECT_EQ(p.Fn<PTLClose>("TLClose")(o.tl), GC_ERR_SUCCESS);
    EXPECT_EQ(p.Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
}

// Closes what a test opened on every way out of it, a failed ASSERT too, so
// that no producer thread is left running when the library is unloaded.
struct ClosedOnExit
{
    const ProducerLoader& p;
    Opened& o;
    DEV_HANDLE dev = nullptr;
    ~ClosedOnExit()
    {
        if (dev)
            EXPECT_EQ(p.Fn<PDevClose>("DevClose")(dev), GC_ERR_SUCCESS);
        if (o.iface)
            EXPECT_EQ(p.Fn<PIFClose>("IFClose")(o.iface), GC_ERR_SUCCESS);
        if (o.tl) {
            EXPECT_EQ(p.Fn<PTLClose>("TLClose")(o.tl), GC_ERR_SUCCESS);
            EXPECT_EQ(p.Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
        } else {
            p.Fn<PGCCloseLib>("GCCloseLib")(); // GCInitLib may have failed
        }
    }
};

// Bounded wait until the device is listed with that access status.
bool WaitListed(const Exports& x, IF_HANDLE iface, const char* id, int32_t status)
{
    for (int i = 0; i < 40; ++i) {
        bool8_t changed = 0;
        uint32_t devices = 0;
        x.updateList(iface, &changed, 100);
        if (x.numDevices(iface, &devices) == GC_ERR_SUCCESS && devices == 1 &&
            x.AccessStatus(iface, id) == status)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// The simulated camera, once listed on an interface opened here, opened with control.
void OpenSimulatedCamera(const ProducerLoader& p, const Exports& x, Opened& o, DEV_HANDLE& dev)
{
    ASSERT_NO_FATAL_FAILURE(OpenInterface(p, o));
    const char* id = "DEV_024E56123456";
    ASSERT_TRUE(WaitListed(x, o.iface, id, DEVICE_ACCESS_STATUS_READWRITE));
    ASSERT_EQ(p.Fn<PIFOpenDevice>("IFOpenDevice")(o.iface, id, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
}

std::string DisplayName(const ProducerLoader& p, DEV_HANDLE dev)
{
    char name[256] = {};
    size_t size = sizeof name;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.Fn<PDevGetInfo>("DevGetInfo")(dev, DEVICE_INFO_DISPLAYNAME, &type, name, &size),
              GC_ERR_SUCCESS);
    return std::string(name);
}

TEST(DeviceExports, FakeCameraOpenedWithControlKeptThroughTheHeartbeatAndLost)
{
    if (!NetNsBed::IsRoot())
        GTEST_SKIP() << "network namespaces need root";
    if (access("/usr/bin/arv-fake-gv-camera-0.8", X_OK) != 0)
        GTEST_SKIP() << "the fake camera is not installed";
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const int camera = bed.StartFakeCamera();
    ASSERT_GT(camera, 0);
    const bool ok = bed.RunOnHost([&] {
        ProducerLoader p("<Settings><AllowAllVendors>true</AllowAllVendors></Settings>");
        const Exports x(p);
        Opened o;
        ASSERT_NO_FATAL_FAILURE(OpenInterface(p, o));
        // The fake camera reads one register per command; its probe answers
        // all the same, so it lists as free.
        ASSERT_TRUE(WaitListed(x, o.iface, kFakeCameraId, DEVICE_ACCESS_STATUS_READWRITE));
        DEV_HANDLE dev = nullptr;
        ASSERT_EQ(p.Fn<PIFOpenDevice>("IFOpenDevice")(o.iface, kFakeCameraId, DEVICE_ACCESS_CONTROL, &dev),
                  GC_ERR_SUCCESS);
        EXPECT_EQ(x.AccessStatus(o.iface, kFakeCameraId), DEVICE_ACCESS_STATUS_NOACCESS);

        char text[128] = {};
        size_t size = sizeof text;
        INFO_DATATYPE type = 0;
        ASSERT_EQ(p.Fn<PDevGetInfo>("DevGetInfo")(dev, DEVICE_INFO_VENDOR, &type, text, &size),
                  GC_ERR_SUCCESS);
        EXPECT_STREQ(text, "Aravis");
        size = sizeof text;
        ASSERT_EQ(p.Fn<PDevGetDataStreamID>("DevGetDataStreamID")(dev, 0, text, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(text, "DEV_000000000000-Stream-000");

        PORT_HANDLE port = nullptr;
        ASSERT_EQ(p.Fn<PDevGetPort>("DevGetPort")(dev, &port), GC_ERR_SUCCESS);
        uint32_t ccp = 0;
        ASSERT_EQ(x.ReadRegister(port, 0x0A00, &ccp), GC_ERR_SUCCESS);
        EXPECT_EQ(ccp, 2u);

        // Several registers in one stack come back as their single reads do.
        const uint64_t addresses[] = {0x0000, 0x0A00, 0x0024, 0x0938};
        uint8_t values[4][4] = {};
        PORT_REGISTER_STACK_ENTRY stack[4];
        for (size_t i = 0; i < 4; ++i)
            stack[i] = {addresses[i], values[i], 4};
        size_t entries = 4;
        ASSERT_EQ(x.readStacked(port, stack, &entries), GC_ERR_SUCCESS);
        EXPECT_EQ(entries, 4u);
        for (size_t i = 0; i < 4; ++i) {
            uint32_t single = 0;
            ASSERT_EQ(x.ReadRegister(port, addresses[i], &single), GC_ERR_SUCCESS);
            EXPECT_EQ(gige::ReadBE32(values[i]), single) << std::hex << addresses[i];
        }
        EXPECT_EQ(gige::ReadBE32(values[2]), kCamera);

        // The description named by the camera's URL, against the camera's memory.
        uint32_t urls = 0;
        ASSERT_EQ(p.Fn<PGCGetNumPortURLs>("GCGetNumPortURLs")(port, &urls), GC_ERR_SUCCESS);
        EXPECT_EQ(urls, 1u);
        uint64_t address = 0;
        size = sizeof address;
        auto urlInfo = p.Fn<PGCGetPortURLInfo>("GCGetPortURLInfo");
        ASSERT_EQ(urlInfo(port, 0, URL_INFO_CMD(1001), &type, &address, &size), GC_ERR_SUCCESS);
        size_t length = 0;
        size = sizeof length;
        ASSERT_EQ(urlInfo(port, 0, URL_INFO_CMD(1002), &type, &length, &size), GC_ERR_SUCCESS);
        ASSERT_GT(length, 4u);
        // Whole words only: the fake camera must not be asked beyond its memory.
        const size_t words = length & ~size_t(3);
        std::vector<uint8_t> viaPort(words), direct(words);
        size = words;
        ASSERT_EQ(x.readPort(port, address, viaPort.data(), &size), GC_ERR_SUCCESS);
        EXPECT_EQ(size, words);
        ASSERT_TRUE(gige::test::ReadMemoryDirectly(kCamera, uint32_t(address), direct.data(), words));
        EXPECT_EQ(viaPort, direct);
        EXPECT_EQ(std::memcmp(viaPort.data(), "<?xml", 5), 0);

        // The heartbeat keeps the privilege.
        std::this_thread::sleep_for(10500ms);
        ASSERT_EQ(x.ReadRegister(port, 0x0A00, &ccp), GC_ERR_SUCCESS);
        EXPECT_EQ(ccp, 2u);

        // The camera ends; a peer of our own takes its port and records what
        // arrives without answering.
        ASSERT_EQ(::kill(camera, SIGTERM), 0);
        GvcpSimulator recorder;
        bool listening = false;
        for (int i = 0; i < 50 && !listening; ++i) {
            listening = recorder.Start(bed.CameraNamespace(), GvcpSimulator::Config{});
            if (!listening)
                std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(listening);
        recorder.SetAnswering(false);
        auto readsOf = [&](uint32_t reg) {
            size_t n = 0;
            for (const auto& d : recorder.Datagrams(gige::kReadRegCmd))
                n += d.size() == 12 && gige::ReadBE32(d.data() + 8) == reg;
            return n;
        };
        // The first failing command marks the device unresponsive; from then
        // on every command is sent once.
        EXPECT_EQ(x.ReadRegister(port, 0x0934, &ccp), GC_ERR_TIMEOUT);
        const size_t before = readsOf(0x0934);
        EXPECT_GE(before, 1u);
        EXPECT_EQ(x.ReadRegister(port, 0x0934, &ccp), GC_ERR_TIMEOUT);
        EXPECT_EQ(readsOf(0x0934), before + 1);

        EXPECT_EQ(p.Fn<PDevClose>("DevClose")(dev), GC_ERR_SUCCESS);
        CloseAll(p, o);
        recorder.Stop();
    });
    EXPECT_TRUE(ok);
}

// Named by its address before any discovery listed it (discovery Off), the
// fake camera, which answers only the first address of a READREG, is looked
// up one register per command and opens.
TEST(DeviceExports, FakeCameraOpenedByItsAddressBeforeDiscovery)
{
    if (!NetNsBed::IsRoot())
        GTEST_SKIP() << "network namespaces need root";
    if (access("/usr/bin/arv-fake-gv-camera-0.8", X_OK) != 0)
        GTEST_SKIP() << "the fake camera is not installed";
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    ASSERT_GT(bed.StartFakeCamera(), 0);
    const bool ok = bed.RunOnHost([&] {
        ProducerLoader p("<Settings><AllowAllVendors>true</AllowAllVendors>"
                         "<DefaultDeviceDiscovery>Off</DefaultDeviceDiscovery></Settings>");
        const Exports x(p);
        Opened o;
        ClosedOnExit closed{p, o};
        ASSERT_NO_FATAL_FAILURE(OpenInterface(p, o));
        uint32_t devices = 9;
        ASSERT_EQ(x.numDevices(o.iface, &devices), GC_ERR_SUCCESS);
        ASSERT_EQ(devices, 0u);
        ASSERT_EQ(
            p.Fn<PIFOpenDevice>("IFOpenDevice")(o.iface, "10.205.5.2", DEVICE_ACCESS_CONTROL, &closed.dev),
            GC_ERR_SUCCESS);
        // Every value of the lookup landed where discovery would put it.
        for (const auto& [command, expected] :
             std::vector<std::pair<DEVICE_INFO_CMD, std::string>>{{DEVICE_INFO_ID, kFakeCameraId},
                                                                  {DEVICE_INFO_VENDOR, "Aravis"},
                                                                  {DEVICE_INFO_MODEL, "Fake"},
                                                                  {DEVICE_INFO_SERIAL_NUMBER, "GV01"}}) {
            char text[128] = {};
            size_t size = sizeof text;
            INFO_DATATYPE type = 0;
            EXPECT_EQ(p.Fn<PDevGetInfo>("DevGetInfo")(closed.dev, command, &type, text, &size),
                      GC_ERR_SUCCESS);
            EXPECT_EQ(std::string(text), expected) << command;
        }
        PORT_HANDLE port = nullptr;
        ASSERT_EQ(p.Fn<PDevGetPort>("DevGetPort")(closed.dev, &port), GC_ERR_SUCCESS);
        uint32_t value = 0;
        ASSERT_EQ(x.ReadRegister(port, 0x0024, &value), GC_ERR_SUCCESS);
        EXPECT_EQ(value, kCamera);
        ASSERT_EQ(x.ReadRegister(port, 0x0A00, &value), GC_ERR_SUCCESS);
        EXPECT_EQ(value, 2u);
    });
    EXPECT_TRUE(ok);
}

// Commands the simulator received that read exactly this one register.
size_t ReadsOf(GvcpSimulator& sim, uint32_t reg)
{
    size_t n = 0;
    for (const auto& d : sim.Datagrams(gige::kReadRegCmd))
        n += d.size() == 12 && gige::ReadBE32(d.data() + 8) == reg;
    return n;
}

// Our simulator through the exports: events from the message channel reach
// EventGetData, PENDING_ACK extends the wait, an unanswered command goes out
// six times and fails with GC_ERR_TIMEOUT, and a device-list update turns the
// retries of a device whose camera is gone off.
TEST(DeviceExports, SimulatedCameraEventsPendingAcknowledgesRetriesAndTheirSwitch)
{
    if (!NetNsBed::IsRoot())
        GTEST_SKIP() << "network namespaces need root";
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        // Served from this process, on a thread that enters the camera side.
        GvcpSimulator sim;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), GvcpSimulator::Config{}));
        // A long heartbeat timeout keeps the heartbeat at its 5 s interval, so
        // that the commands below are the ones that meet the silence.
        sim.SetRegister(0x0938, 30000);
        ProducerLoader p;
        const Exports x(p);
        Opened o;
        ClosedOnExit closed{p, o};
        ASSERT_NO_FATAL_FAILURE(OpenInterface(p, o));
        const char* id = "DEV_024E56123456";
        ASSERT_TRUE(WaitListed(x, o.iface, id, DEVICE_ACCESS_STATUS_READWRITE));
        DEV_HANDLE& dev = closed.dev;
        ASSERT_EQ(p.Fn<PIFOpenDevice>("IFOpenDevice")(o.iface, id, DEVICE_ACCESS_CONTROL, &dev),
                  GC_ERR_SUCCESS);
        EXPECT_EQ(sim.Register(0x0A00), 2u);
        PORT_HANDLE port = nullptr;
        ASSERT_EQ(p.Fn<PDevGetPort>("DevGetPort")(dev, &port), GC_ERR_SUCCESS);

        // An event on the message channel the open set up.
        EVENT_HANDLE event = nullptr;
        ASSERT_EQ(p.Fn<PGCRegisterEvent>("GCRegisterEvent")(dev, EVENT_REMOTE_DEVICE, &event),
                  GC_ERR_SUCCESS);
        EXPECT_EQ(sim.Register(0x0B10), 0x0ACD0501u);
        ASSERT_NE(sim.Register(0x0B00), 0u);
        sockaddr_in channel{};
        channel.sin_family = AF_INET;
        channel.sin_addr.s_addr = htonl(sim.Register(0x0B10));
        channel.sin_port = htons(uint16_t(sim.Register(0x0B00)));
        gige::tGvcpEvent entry;
        entry.eventId = 0x9001;
        entry.blockId = 7;
        uint8_t packet[gige::kGvcpMaxDatagram];
        sim.SendTo(channel, packet, gige::BuildEventCmd(packet, 5, false, &entry, 1, true));
        uint8_t data[256] = {};
        size_t size = sizeof data;
        ASSERT_EQ(p.Fn<PEventGetData>("EventGetData")(event, data, &size, 3000), GC_ERR_SUCCESS);
        char eventId[16] = {};
        size_t idSize = sizeof eventId;
        INFO_DATATYPE type = 0;
        auto dataInfo = p.Fn<PEventGetDataInfo>("EventGetDataInfo");
        ASSERT_EQ(dataInfo(event, data, size, EVENT_DATA_ID, &type, eventId, &idSize), GC_ERR_SUCCESS);
        EXPECT_STREQ(eventId, "9001");
        uint8_t record[32] = {};
        size_t recordSize = sizeof record;
        ASSERT_EQ(dataInfo(event, data, size, EVENT_DATA_VALUE, &type, record, &recordSize), GC_ERR_SUCCESS);
        EXPECT_EQ(recordSize, 16u);
        EXPECT_TRUE(sim.WaitFor(
            [&](const auto&) {
                for (const auto& ack : sim.Acks())
                    if (ack.answer == gige::kEventAck && ack.ackId == 5)
                        return true;
                return false;
            },
            2000));
        EXPECT_EQ(p.Fn<PGCUnregisterEvent>("GCUnregisterEvent")(dev, EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);

        // PENDING_ACK of 2 s, the answer 1.2 s later: one command, no resend.
        uint32_t value = 0;
        const size_t openReads = ReadsOf(sim, 0x0934);
        sim.SetPending(2000, 1200);
        EXPECT_EQ(x.ReadRegister(port, 0x0934, &value), GC_ERR_SUCCESS);
        EXPECT_EQ(value, GvcpSimulator::Config{}.gvcpCapability);
        EXPECT_EQ(ReadsOf(sim, 0x0934), openReads + 1);
        sim.SetPending(0, 0);
        // The delayed answers may have cost other commands their time; one
        // answered command makes the device responsive again.
        auto answered = [&] {
            for (int i = 0; i < 20; ++i)
                if (x.ReadRegister(port, 0x0A00, &value) == GC_ERR_SUCCESS)
                    return true;
            return false;
        };
        ASSERT_TRUE(answered());

        // No answer: the first attempt and five retries, then a timeout.
        sim.SetSilent(true);
        EXPECT_EQ(x.ReadRegister(port, 0x0944, &value), GC_ERR_TIMEOUT);
        EXPECT_EQ(ReadsOf(sim, 0x0944), 6u);

        // The camera answers the device again but no longer the interface, which
        // drops it; the next device-list update switches the device's retries off.
        // The device's port from its own command: the interface keeps sending
        // probes and discoveries, so the last command may be one of those.
        uint16_t devicePort = 0;
        for (const GvcpSimulator::Received& r : sim.Commands())
            if (r.header.command == gige::kReadRegCmd && r.bytes.size() == 12 &&
                gige::ReadBE32(r.bytes.data() + 8) == 0x0944)
                devicePort = ntohs(r.from.sin_port);
        ASSERT_NE(devicePort, 0u);
        sim.SetResponder([devicePort](const GvcpSimulator::Received& r) {
            return ntohs(r.from.sin_port) == devicePort ? std::vector<uint8_t>{} : std::vector<uint8_t>{0xFF};
        });
        sim.SetSilent(false);
        bool dropped = false;
        for (int i = 0; i < 150 && !dropped; ++i) { // bounded; slow under load
            bool8_t changed = 0;
            uint32_t devices = 1;
            x.updateList(o.iface, &changed, 0);
            dropped = x.numDevices(o.iface, &devices) == GC_ERR_SUCCESS && devices == 0;
            if (!dropped)
                std::this_thread::sleep_for(200ms);
        }
        ASSERT_TRUE(dropped);
        ASSERT_TRUE(answered());
        sim.SetSilent(true);
        EXPECT_EQ(x.ReadRegister(port, 0x0948, &value), GC_ERR_TIMEOUT);
        EXPECT_EQ(ReadsOf(sim, 0x0948), 1u);
    });
    EXPECT_TRUE(ok);
}

// The simulated camera listed by the bed's one interface and opened with control.
void OpenSimulatedCamera(const ProducerLoader& p, const Exports& x, Opened& o, DEV_HANDLE* dev)
{
    ASSERT_NO_FATAL_FAILURE(OpenInterface(p, o));
    const char* id = "DEV_024E56123456";
    ASSERT_TRUE(WaitListed(x, o.iface, id, DEVICE_ACCESS_STATUS_READWRITE));
    ASSERT_EQ(p.Fn<PIFOpenDevice>("IFOpenDevice")(o.iface, id, DEVICE_ACCESS_CONTROL, dev), GC_ERR_SUCCESS);
}

// The interface's device events (1001) as {what, data} pairs, taken until
// the wanted one came or 20 s passed.
using DeviceChange = std::pair<uint32_t, uint32_t>;
bool AwaitChange(const ProducerLoader& p, EVENT_HANDLE changes, DeviceChange wanted, std::vector<DeviceChange>& seen)
{
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        uint8_t data[512] = {};
        size_t size = sizeof data;
        if (p.Fn<PEventGetData>("EventGetData")(changes, data, &size, 500) != GC_ERR_SUCCESS)
            continue;
        DeviceChange change{};
        INFO_DATATYPE type = 0;
        size_t n = 4;
        auto info = p.Fn<PEventGetDataInfo>("EventGetDataInfo");
        EXPECT_EQ(info(changes, data, size, 1002, &type, &change.first, &n), GC_ERR_SUCCESS);
        n = 4;
        EXPECT_EQ(info(changes, data, size, 1003, &type, &change.second, &n), GC_ERR_SUCCESS);
        seen.push_back(change);
        if (change == wanted)
            return true;
    }
    return false;
}

// An open camera whose control cannot be taken back is reported as an
// unplugged one: the interface's device event says unreachable, then
// missing, and the camera leaves the device list. Once it takes the write
// again, it is taken back, detected and listed again.
TEST(DeviceExports, CameraWhoseControlCannotBeTakenBackIsReportedMissing)
{
    if (!NetNsBed::IsRoot())
        GTEST_SKIP() << "network namespaces need root";
    const struct
    {
        const char* name;
        std::function<void(GvcpSimulator&)> make;
    } cases[] = {
        {"another controller holds it", [](GvcpSimulator& sim) { sim.SetPrivilege(1); }},
        {"the write is refused",
         [](GvcpSimulator& sim) {
             sim.SetResponder([](const GvcpSimulator::Received& r) {
                 if (r.header.command != gige::kWriteRegCmd || r.bytes.size() < 12 ||
                     gige::ReadBE32(r.bytes.data() + 8) != 0x0A00)
                     return std::vector<uint8_t>{};
                 return MakeAck(gige::kStatusAccessDenied, gige::kWriteRegAck, r.header.requestId, {0, 0, 0, 0});
             });
             sim.SetPrivilege(0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetNsBed bed;
        ASSERT_TRUE(bed.ok());
        const bool ok = bed.RunOnHost([&] {
            ProducerLoader p;
            const Exports x(p);
            Opened o;
            ClosedOnExit closed{p, o};
            ASSERT_NO_FATAL_FAILURE(OpenInterface(p, o));
            EVENT_HANDLE changes = nullptr;
            ASSERT_EQ(p.Fn<PGCRegisterEvent>("GCRegisterEvent")(o.iface, EVENT_TYPE(1001), &changes),
                      GC_ERR_SUCCESS);
            GvcpSimulator sim;
            ASSERT_TRUE(sim.Start(bed.CameraNamespace(), GvcpSimulator::Config{}));
            sim.SetRegister(0x0938, 3000);
            const char* id = "DEV_024E56123456";
            ASSERT_TRUE(WaitListed(x, o.iface, id, DEVICE_ACCESS_STATUS_READWRITE));
            ASSERT_EQ(p.Fn<PIFOpenDevice>("IFOpenDevice")(o.iface, id, DEVICE_ACCESS_CONTROL, &closed.dev),
                      GC_ERR_SUCCESS);
            ASSERT_EQ(sim.Register(0x0A00), 2u);
            auto listed = [&] {
                bool8_t changed = 0;
                uint32_t devices = 0;
                x.updateList(o.iface, &changed, 100);
                return x.numDevices(o.iface, &devices) == GC_ERR_SUCCESS ? devices : 99u;
            };

            c.make(sim);
            std::vector<DeviceChange> seen;
            EXPECT_TRUE(AwaitChange(p, changes, {1, 0}, seen)) << "no missing event";
            EXPECT_NE(std::find(seen.begin(), seen.end(), DeviceChange{2, 1}), seen.end()) << "no unreachable event";
            EXPECT_EQ(listed(), 0u);

            sim.SetResponder(nullptr);
            sim.SetPrivilege(0);
            EXPECT_TRUE(AwaitChange(p, changes, {1, 1}, seen)) << "not detected again";
            EXPECT_EQ(sim.Register(0x0A00), 2u);
            EXPECT_EQ(listed(), 1u);
            EXPECT_EQ(p.Fn<PGCUnregisterEvent>("GCUnregisterEvent")(o.iface, EVENT_TYPE(1001)), GC_ERR_SUCCESS);
        });
        EXPECT_TRUE(ok);
    }
}

// A consumer that sizes its event buffers from EVENT_SIZE_MAX: the interface's
// device event for an id of the longest form and camera events with 16- and
// 64-bit block ids all arrive in a buffer of exactly the advertised size.
TEST(DeviceExports, EventsArriveInBuffersOfTheAdvertisedSize)
{
    if (!NetNsBed::IsRoot())
        GTEST_SKIP() << "network namespaces need root";
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        ProducerLoader p;
        const Exports x(p);
        Opened o;
        ClosedOnExit closed{p, o};
        ASSERT_NO_FATAL_FAILURE(OpenInterface(p, o));
        auto sizeMax = [&](EVENT_HANDLE e) {
            size_t value = 0, size = sizeof value;
            INFO_DATATYPE type = 0;
            EXPECT_EQ(p.Fn<PEventGetInfo>("EventGetInfo")(e, EVENT_SIZE_MAX, &type, &value, &size),
                      GC_ERR_SUCCESS);
            return value;
        };
        // Takes one record into a buffer of exactly the advertised size.
        auto take = [&](EVENT_HANDLE e, size_t advertised) {
            std::vector<uint8_t> buffer(advertised);
            size_t size = advertised;
            EXPECT_EQ(p.Fn<PEventGetData>("EventGetData")(e, buffer.data(), &size, 5000), GC_ERR_SUCCESS);
            return size;
        };

        // Registered before the camera answers, so its discovery is an event.
        EVENT_HANDLE found = nullptr;
        ASSERT_EQ(p.Fn<PGCRegisterEvent>("GCRegisterEvent")(o.iface, EVENT_TYPE(1001), &found),
                  GC_ERR_SUCCESS);
        const size_t interfaceMax = sizeMax(found);
        GvcpSimulator sim;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), GvcpSimulator::Config{}));
        const char* id = "DEV_024E56123456";
        ASSERT_TRUE(WaitListed(x, o.iface, id, DEVICE_ACCESS_STATUS_READWRITE));
        EXPECT_EQ(take(found, interfaceMax), interfaceMax);
        EXPECT_EQ(p.Fn<PGCUnregisterEvent>("GCUnregisterEvent")(o.iface, EVENT_TYPE(1001)), GC_ERR_SUCCESS);

        DEV_HANDLE& dev = closed.dev;
        ASSERT_EQ(p.Fn<PIFOpenDevice>("IFOpenDevice")(o.iface, id, DEVICE_ACCESS_CONTROL, &dev),
                  GC_ERR_SUCCESS);
        EVENT_HANDLE event = nullptr;
        ASSERT_EQ(p.Fn<PGCRegisterEvent>("GCRegisterEvent")(dev, EVENT_REMOTE_DEVICE, &event),
                  GC_ERR_SUCCESS);
        const size_t cameraMax = sizeMax(event);
        sockaddr_in channel{};
        channel.sin_family = AF_INET;
        channel.sin_addr.s_addr = htonl(sim.Register(0x0B10));
        channel.sin_port = htons(uint16_t(sim.Register(0x0B00)));
        uint16_t requestId = 1;
        for (const bool extended : {false, true}) {
            SCOPED_TRACE(extended);
            gige::tGvcpEvent entry;
            entry.eventId = 0xFFFE; // the longest id text
            entry.blockId = 9;
            uint8_t packet[gige::kGvcpMaxDatagram];
            sim.SendTo(channel, packet, gige::BuildEventCmd(packet, requestId++, extended, &entry, 1, false));
            EXPECT_EQ(take(event, cameraMax), extended ? 76u : 68u);
        }
        EXPECT_EQ(cameraMax, 76u);
        EXPECT_EQ(p.Fn<PGCUnregisterEvent>("GCUnregisterEvent")(dev, EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);
    });
    EXPECT_TRUE(ok);
}

// Accesses narrower than a register or not a whole number of words: the word
// around a register is read and its bytes copied out, or read, changed and
// written back; memory the same by its words, leaving the bytes around alone.
TEST(DeviceExports, PartialWordAccessesOfRegistersAndMemory)
{
    if (!NetNsBed::IsRoot())
        GTEST_SKIP() << "network namespaces need root";
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        GvcpSimulator sim;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), GvcpSimulator::Config{}));
        constexpr uint32_t kRegister = 0x10000, kMemory = 0x20000;
        sim.SetRegister(kRegister, 0x11223344);
        std::vector<uint8_t> memory(16);
        for (size_t i = 0; i < memory.size(); ++i)
            memory[i] = uint8_t(0xA0 + i);
        sim.SetMemory(kMemory, memory);
        ProducerLoader p;
        const Exports x(p);
        Opened o;
        ClosedOnExit closed{p, o};
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedCamera(p, x, o, &closed.dev));
        PORT_HANDLE port = nullptr;
        ASSERT_EQ(p.Fn<PDevGetPort>("DevGetPort")(closed.dev, &port), GC_ERR_SUCCESS);
        auto writePort = p.Fn<PGCWritePort>("GCWritePort");

        const struct
        {
            uint32_t address;
            std::vector<uint8_t> expected;
        } reads[] = {
            {kRegister, {0x11}},
            {kRegister + 1, {0x22, 0x33}},
            {kRegister + 3, {0x44}},
            {kRegister + 1, {0x22, 0x33, 0x44}},
            {kMemory + 2, {0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}},
            {kMemory + 8, {0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD}},
        };
        for (const auto& r : reads) {
            SCOPED_TRACE(r.address);
            SCOPED_TRACE(r.expected.size());
            std::vector<uint8_t> bytes(r.expected.size() + 2, 0xEE);
            size_t size = r.expected.size();
            ASSERT_EQ(x.readPort(port, r.address, bytes.data(), &size), GC_ERR_SUCCESS);
            EXPECT_EQ(size, r.expected.size());
            // The bytes asked for, and not one more.
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + r.expected.size()), r.expected);
            EXPECT_EQ(bytes[r.expected.size()], 0xEE);
        }

        const uint8_t two[] = {0x5A, 0x6B};
        size_t size = sizeof two;
        ASSERT_EQ(writePort(port, kRegister + 1, two, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(size, 2u);
        EXPECT_EQ(sim.Register(kRegister), 0x115A6B44u);
        const uint8_t one[] = {0x77};
        size = 1;
        ASSERT_EQ(writePort(port, kRegister + 3, one, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(sim.Register(kRegister), 0x115A6B77u);

        // A 6-byte string at the start of memory, then 5 bytes that begin and
        // end inside words.
        const uint8_t six[] = {'L', 'o', 'r', 'i', 'x', 0};
        size = sizeof six;
        ASSERT_EQ(writePort(port, kMemory, six, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(size, 6u);
        const uint8_t five[] = {1, 2, 3, 4, 5};
        size = sizeof five;
        ASSERT_EQ(writePort(port, kMemory + 7, five, &size), GC_ERR_SUCCESS);
        std::vector<uint8_t> expected = memory;
        std::copy(std::begin(six), std::end(six), expected.begin());
        std::copy(std::begin(five), std::end(five), expected.begin() + 7);
        EXPECT_EQ(sim.Memory(), expected);

        // One stack of whole and partial entries.
        uint8_t whole[4] = {}, part[1] = {}, tail[8] = {};
        PORT_REGISTER_STACK_ENTRY stack[] = {
            {kRegister, whole, 4}, {kRegister + 2, part, 1}, {kMemory + 8, tail, 8}};
        size_t count = 3;
        ASSERT_EQ(x.readStacked(port, stack, &count), GC_ERR_SUCCESS);
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(gige::ReadBE32(whole), 0x115A6B77u);
        EXPECT_EQ(part[0], 0x6B);
        EXPECT_EQ(std::vector<uint8_t>(tail, tail + 8),
                  std::vector<uint8_t>(expected.begin() + 8, expected.end()));
    });
    EXPECT_TRUE(ok);
}

// The display name of an open camera (device information and the own
// register that mirrors it) is answered without a camera read per query: a
// viewer polling it costs the camera nothing. It follows the user-defined
// name written through this producer at once, and a rename made elsewhere
// with the camera's next discovery answer.
TEST(DeviceExports, DisplayNameIsKeptWithoutACameraReadPerQuery)
{
    if (!NetNsBed::IsRoot())
        GTEST_SKIP() << "network namespaces need root";
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        GvcpSimulator sim;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), GvcpSimulator::Config{}));
        sim.SetMemory(0x00E8, std::vector<uint8_t>(16, 0));
        ProducerLoader p;
        const Exports x(p);
        Opened o;
        ClosedOnExit closed{p, o};
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedCamera(p, x, o, closed.dev));
        PORT_HANDLE remote = nullptr;
        ASSERT_EQ(p.Fn<PDevGetPort>("DevGetPort")(closed.dev, &remote), GC_ERR_SUCCESS);
        // Both ways of asking must agree.
        auto displayName = [&] {
            const std::string info = DisplayName(p, closed.dev);
            char reg[256] = {};
            size_t size = sizeof reg;
            EXPECT_EQ(x.readPort(closed.dev, 0x180, reg, &size), GC_ERR_SUCCESS);
            EXPECT_EQ(info, reg);
            return info;
        };
        const size_t readMems = sim.CountOf(kReadMemCmd);
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(displayName(), "Norvane Sim (DEV_024E56123456)") << "query " << i;

        const std::string written("Line 3\0\0\0\0\0\0\0\0\0\0", 16);
        size_t size = written.size();
        ASSERT_EQ(p.Fn<PGCWritePort>("GCWritePort")(remote, 0x00E8, written.data(), &size), GC_ERR_SUCCESS);
        EXPECT_EQ(displayName(), "Line 3");

        // Renamed by someone else: seen once the camera answers discovery with it.
        const std::string renamed = "SixteenCharsLong"; // no terminator in the field
        sim.SetMemory(0x00E8, std::vector<uint8_t>(renamed.begin(), renamed.end()));
        const size_t discoveries = sim.CountOf(kDiscoveryCmd);
        std::string shown;
        for (int i = 0; i < 200 && shown != renamed; ++i) {
            shown = displayName();
            if (shown != renamed)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(shown, renamed);
        EXPECT_GT(sim.CountOf(kDiscoveryCmd), discoveries);
        EXPECT_EQ(sim.CountOf(kReadMemCmd), readMems);
    });
    EXPECT_TRUE(ok);
}

// The display name follows only what the camera took of a user-name write:
// a refused WRITEREG or WRITEMEM leaves it, a WRITEREG refused at its third
// register and a block refused after its first chunk give the bytes written
// before the refusal.
TEST(DeviceExports, DisplayNameFollowsOnlyWhatTheCameraAccepted)
{
    if (!NetNsBed::IsRoot())
        GTEST_SKIP() << "network namespaces need root";
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        GvcpSimulator sim;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), GvcpSimulator::Config{}));
        sim.SetMemory(0, std::vector<uint8_t>(0x400, 0));
        // Which write the camera refuses: WRITEREG at a pair's index, or the
        // WRITEMEM chunk at an address (~0u: none).
        std::atomic<uint16_t> refusedCommand{0};
        std::atomic<uint32_t> refusedAt{0};
        sim.SetResponder([&](const GvcpSimulator::Received& r) {
            std::vector<uint8_t> refusal;
            if (r.header.command != refusedCommand.load())
                return refusal;
            const uint8_t* payload = r.bytes.data() + kGvcpHeaderSize;
            const size_t payloadSize = r.bytes.size() - kGvcpHeaderSize;
            // This host stays the camera's controller: the producer's check of its control after a
            // refusal (a write of the control privilege) is taken.
            if (r.header.command == kWriteRegCmd && gige::ReadBE32(payload) == gige::kRegControlPrivilege)
                return refusal;
            if (r.header.command == kWriteMemCmd && gige::ReadBE32(payload) != refusedAt.load())
                return refusal;
            if (r.header.command == kWriteRegCmd)
                for (uint32_t i = 0; i < refusedAt.load() && 8 * (i + 1) <= payloadSize; ++i)
                    sim.SetRegister(gige::ReadBE32(payload + 8 * i), gige::ReadBE32(payload + 8 * i + 4));
            std::vector<uint8_t> index(4, 0);
            gige::WriteBE16(index.data() + 2,
                            uint16_t(r.header.command == kWriteRegCmd ? refusedAt.load() : 0));
            return MakeAck(gige::kStatusAccessDenied, uint16_t(r.header.command + 1), r.header.requestId,
                           index);
        });
        ProducerLoader p;
        const Exports x(p);
        Opened o;
        ClosedOnExit closed{p, o};
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedCamera(p, x, o, closed.dev));
        // No discovery answer may bring the camera's name meanwhile: only the
        // writes set it.
        const uint32_t off = 0;
        size_t size = 4;
        ASSERT_EQ(p.Fn<PGCWritePort>("GCWritePort")(o.iface, 0xF000029C, &off, &size), GC_ERR_SUCCESS);
        PORT_HANDLE remote = nullptr;
        ASSERT_EQ(p.Fn<PDevGetPort>("DevGetPort")(closed.dev, &remote), GC_ERR_SUCCESS);
        auto displayName = [&] { return DisplayName(p, closed.dev); };
        const auto writeStacked = p.Fn<PGCWritePortStacked>("GCWritePortStacked");

        std::vector<uint8_t> block(0x400, 0);
        std::memcpy(block.data() + 0xE8, "Block", 5);
        const struct
        {
            const char* name;
            uint16_t refusedCommand;
            uint32_t refusedAt;
            std::vector<std::pair<uint64_t, std::string>> entries;
            GC_ERROR result;
            std::string shown;
        } cases[] = {
            {"one register refused", kWriteRegCmd, 0, {{0xE8, "Lin3"}}, GC_ERR_ACCESS_DENIED, "Start"},
            {"the third of four registers refused",
             kWriteRegCmd,
             2,
             {{0xE8, "Abcd"}, {0xEC, "Efgh"}, {0xF0, "Ijkl"}, {0xF4, "Mnop"}},
             GC_ERR_ACCESS_DENIED,
             "AbcdEfgh"},
            {"a block refused",
             kWriteMemCmd,
             0xE8,
             {{0xE8, std::string("Refused\0\0\0\0\0\0\0\0\0", 16)}},
             GC_ERR_ACCESS_DENIED,
             "Start"},
            {"a block refused after its first chunk",
             kWriteMemCmd,
             0x200,
             {{0, std::string(block.begin(), block.end())}},
             GC_ERR_ACCESS_DENIED,
             "Block"},
            {"a block taken",
             0,
             0,
             {{0xE8, std::string("Taken\0\0\0\0\0\0\0\0\0\0\0", 16)}},
             GC_ERR_SUCCESS,
             "Taken"},
        };
        for (const auto& c : cases) {
            refusedCommand = 0;
            const std::string start("Start\0\0\0\0\0\0\0\0\0\0\0", 16);
            size = start.size();
            ASSERT_EQ(p.Fn<PGCWritePort>("GCWritePort")(remote, 0xE8, start.data(), &size), GC_ERR_SUCCESS);
            ASSERT_EQ(displayName(), "Start");
            refusedCommand = c.refusedCommand;
            refusedAt = c.refusedAt;
            std::vector<std::string> bytes;
            std::vector<PORT_REGISTER_STACK_ENTRY> stack;
            for (const auto& e : c.entries)
                bytes.push_back(e.second);
            for (size_t i = 0; i < c.entries.size(); ++i)
                stack.push_back({c.entries[i].first, bytes[i].data(), bytes[i].size()});
            size_t count = stack.size();
            EXPECT_EQ(writeStacked(remote, stack.data(), &count), c.result) << c.name;
            EXPECT_EQ(displayName(), c.shown) << c.name;
        }
    });
    EXPECT_TRUE(ok);
}

// A camera the host reaches only by broadcast: listed as not answering,
// opened for configuration access, its IP configuration read and written
// with the vendor commands addressed by MAC, whose answers come back by
// broadcast. Another camera's block broadcast with the same request id first
// is not taken for its own. A MAC whose high word is 0 is a MAC like any
// other: the edits of the block go to the camera.
TEST(DeviceExports, CameraReachedOnlyByBroadcastGetsItsIpConfiguration)
{
    if (!NetNsBed::IsRoot())
        GTEST_SKIP() << "network namespaces need root";
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        for (const uint16_t macHigh : {uint16_t(0x024E), uint16_t(0x0000)}) {
            char id[17];
            gige::FormatDeviceId(id, macHigh, 0x56123456);
            SCOPED_TRACE(id);
            GvcpSimulator sim;
            GvcpSimulator::Config config;
            config.macHigh = macHigh;
            config.unicastReachable = false;
            ASSERT_TRUE(sim.Start(bed.CameraNamespace(), config));
            sim.SetRegister(0x0014, 0x00000006);
            sim.SetRegister(0x064C, 0x0ACD0563);
            sim.SetResponder([&](const GvcpSimulator::Received& r) {
                if (r.header.command == gige::kReadIpConfigCmd) {
                    std::vector<uint8_t> block(gige::kIpConfigBlockSize, 0);
                    gige::WriteBE16(block.data() + 2, 0x024E);
                    gige::WriteBE32(block.data() + 4, 0x56AAAAAA);
                    gige::WriteBE32(block.data() + 16, 0x0ACD05EE); // its current address
                    const auto other = MakeAck(0, gige::kReadIpConfigAck, r.header.requestId, block);
                    sockaddr_in broadcast = r.from;
                    broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
                    sim.SendTo(broadcast, other.data(), other.size());
                }
                return std::vector<uint8_t>{};
            });
            // A MAC of no maker the producer knows.
            ProducerLoader p("<Settings><AllowAllVendors>true</AllowAllVendors></Settings>");
            const Exports x(p);
            Opened o;
            ASSERT_NO_FATAL_FAILURE(OpenInterface(p, o));
            ASSERT_TRUE(WaitListed(x, o.iface, id, 1000));
            DEV_HANDLE dev = nullptr;
            EXPECT_EQ(p.Fn<PIFOpenDevice>("IFOpenDevice")(o.iface, id, DEVICE_ACCESS_CONTROL, &dev),
                      GC_ERR_INVALID_PARAMETER);
            ASSERT_EQ(p.Fn<PIFOpenDevice>("IFOpenDevice")(o.iface, id, 1000, &dev), GC_ERR_SUCCESS);
            PORT_HANDLE port = nullptr;
            ASSERT_EQ(p.Fn<PDevGetPort>("DevGetPort")(dev, &port), GC_ERR_SUCCESS);
            uint32_t value = 0;
            ASSERT_EQ(x.ReadRegister(port, 0x0024, &value), GC_ERR_SUCCESS);
            EXPECT_EQ(value, 0x0ACD0502u);
            ASSERT_EQ(x.ReadRegister(port, 0x064C, &value), GC_ERR_SUCCESS);
            EXPECT_EQ(value, 0x0ACD0563u);
            EXPECT_EQ(x.ReadRegister(port, 0x0A00, &value), GC_ERR_ACCESS_DENIED);
            EXPECT_GE(sim.CountOf(gige::kReadIpConfigCmd), 1u);

            // A new persistent address, then the block sent back to the camera.
            uint8_t raw[4];
            gige::WriteBE32(raw, 0x0ACD0564);
            size_t size = 4;
            auto writePort = p.Fn<PGCWritePort>("GCWritePort");
            ASSERT_EQ(writePort(port, 0x064C, raw, &size), GC_ERR_SUCCESS);
            size = 4;
            ASSERT_EQ(writePort(port, 0x10008, raw, &size), GC_ERR_SUCCESS);
            EXPECT_EQ(sim.Register(0x064C), 0x0ACD0564u);
            EXPECT_EQ(sim.Register(0x0014), 0x00000006u);

            EXPECT_EQ(p.Fn<PDevClose>("DevClose")(dev), GC_ERR_SUCCESS);
            CloseAll(p, o);
            sim.Stop();
        }
    });
    EXPECT_TRUE(ok);
}

// Drops the camera's READREG answers to a host for holdMs after the first
// DISCOVERY from each of that host's discovery sockets: the probes of a fresh
// interface go unanswered for that long, as with a slow camera (netem is not
// available here). The interface's next DISCOVERY, half a second on, does not
// hold them again: that left the answers a window of a tenth of a second,
// which a loaded machine missed, and the open's wait for them ran out.
bool HoldReadAnswersAfterDiscovery(const NetNsBed& bed, uint32_t holdMs)
{
    char path[] = "/tmp/gigetl-hold-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return false;
    // nft here parses only the multi-line form.
    const std::string rules =
        "table ip gvcphold {\n"
        "  set held {\n"
        "    type ipv4_addr\n"
        "    flags dynamic,timeout\n"
        "  }\n"
        "  set seen {\n"
        "    type ipv4_addr . inet_service\n"
        "    flags dynamic,timeout\n"
        "  }\n"
        "  chain in {\n"
        "    type filter hook input priority 0; policy accept;\n"
        "    udp dport 3956 @th,80,16 0x0002 ip saddr . udp sport != @seen update @held { ip saddr "
        "timeout " +
        std::to_string(holdMs) +
        "ms }\n"
        "    udp dport 3956 @th,80,16 0x0002 update @seen { ip saddr . udp sport timeout 60s }\n"
        "  }\n"
        "  chain out {\n"
        "    type filter hook output priority 0; policy accept;\n"
        "    udp sport 3956 ip daddr @held @th,80,16 0x0081 drop\n"
        "  }\n"
        "}\n";
    const bool written = ::write(fd, rules.data(), rules.size()) == ssize_t(rules.size());
    ::close(fd);
    const std::string command =
        "ip netns exec " + bed.CameraNamespace() + " nft -f " + path + " >/dev/null 2>&1";
    const bool loaded = written && std::system(command.c_str()) == 0;
    ::unlink(path);
    return loaded;
}

// A consumer that closes the transport layer after listing and, to open the
// camera, calls TLOpen, TLOpenInterface and IFOpenDevice back to back, with
// no IFUpdateDeviceList between: every open succeeds with control, also when
// the camera's probe answers come late.
TEST(DeviceExports, CameraOpenedRightAfterItsInterfaceEveryTime)
{
    if (!NetNsBed::IsRoot())
        GTEST_SKIP() << "network namespaces need root";
    if (access("/usr/bin/arv-fake-gv-camera-0.8", X_OK) != 0)
        GTEST_SKIP() << "the fake camera is not installed";
    constexpr int kTries = 20;
    const struct
    {
        const char* name;
        uint32_t holdMs;
    } cases[] = {{"answers on time", 0}, {"READREG answers held back 400 ms", 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetNsBed bed;
        ASSERT_TRUE(bed.ok());
        ASSERT_GT(bed.StartFakeCamera(), 0);
        if (c.holdMs) {
            ASSERT_TRUE(HoldReadAnswersAfterDiscovery(bed, c.holdMs));
        }
        const bool ok = bed.RunOnHost([&] {
            ProducerLoader p("<Settings><AllowAllVendors>true</AllowAllVendors></Settings>");
            const Exports x(p);
            auto tlOpen = p.Fn<PTLOpen>("TLOpen");
            auto openInterface = p.Fn<PTLOpenInterface>("TLOpenInterface");
            auto openDevice = p.Fn<PIFOpenDevice>("IFOpenDevice");
            auto devClose = p.Fn<PDevClose>("DevClose");
            auto ifClose = p.Fn<PIFClose>("IFClose");
            auto tlClose = p.Fn<PTLClose>("TLClose");

            // The listing, after which the consumer keeps only the two IDs.
            Opened o;
            ASSERT_NO_FATAL_FAILURE(OpenInterface(p, o));
            ASSERT_TRUE(WaitListed(x, o.iface, kFakeCameraId, DEVICE_ACCESS_STATUS_READWRITE));
            char ifaceId[64] = {};
            size_t size = sizeof ifaceId;
            ASSERT_EQ(p.Fn<PIFGetParentTL>("IFGetParentTL")(o.iface, &o.tl), GC_ERR_SUCCESS);
            ASSERT_EQ(p.Fn<PTLGetInterfaceID>("TLGetInterfaceID")(o.tl, 0, ifaceId, &size), GC_ERR_SUCCESS);
            ASSERT_EQ(ifClose(o.iface), GC_ERR_SUCCESS);
            ASSERT_EQ(tlClose(o.tl), GC_ERR_SUCCESS);

            int opened = 0;
            for (int i = 0; i < kTries; ++i) {
                TL_HANDLE tl = nullptr;
                IF_HANDLE iface = nullptr;
                DEV_HANDLE dev = nullptr;
                ASSERT_EQ(tlOpen(&tl), GC_ERR_SUCCESS);
                ASSERT_EQ(openInterface(tl, ifaceId, &iface), GC_ERR_SUCCESS);
                const int32_t r = openDevice(iface, kFakeCameraId, DEVICE_ACCESS_CONTROL, &dev);
                EXPECT_EQ(r, GC_ERR_SUCCESS) << "try " << i;
                if (r == GC_ERR_SUCCESS) {
                    PORT_HANDLE port = nullptr;
                    uint32_t ccp = 0;
                    EXPECT_EQ(p.Fn<PDevGetPort>("DevGetPort")(dev, &port), GC_ERR_SUCCESS);
                    EXPECT_EQ(x.ReadRegister(port, 0x0A00, &ccp), GC_ERR_SUCCESS);
                    opened += ccp == 2;
                    EXPECT_EQ(devClose(dev), GC_ERR_SUCCESS);
                }
                EXPECT_EQ(ifClose(iface), GC_ERR_SUCCESS);
                EXPECT_EQ(tlClose(tl), GC_ERR_SUCCESS);
            }
            EXPECT_EQ(opened, kTries);
            EXPECT_EQ(p.Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
        });
        EXPECT_TRUE(ok);
    }
}

// A camera held by another controller, asked for control: the open is refused
// before the device exists, so nothing but the interface's own discovery and
// probes reaches the wire. Asked read-only, the device's traffic is seen on
// the same capture.
TEST(DeviceExports, RefusedOpenPutsNothingOfTheDeviceOnTheWire)
{
    if (!NetNsBed::IsRoot())
        GTEST_SKIP() << "network namespaces need root";
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    const bool ok = bed.RunOnHost([&] {
        WireCapture wire;
        ASSERT_TRUE(wire.Start(bed.CameraNamespace(), bed.CameraLink()));
        GvcpSimulator sim;
        GvcpSimulator::Config config;
        config.privilege = 2;
        ASSERT_TRUE(sim.Start(bed.CameraNamespace(), config));
        ProducerLoader p;
        const Exports x(p);
        Opened o;
        ASSERT_NO_FATAL_FAILURE(OpenInterface(p, o));
        const char* id = "DEV_024E56123456";
        ASSERT_TRUE(WaitListed(x, o.iface, id, DEVICE_ACCESS_STATUS_READONLY));

        // What the host sent from ports other than the interface agent's: its
        // discovery socket sends DISCOVERY, its control socket the probes,
        // which read the MAC low register first.
        auto foreign = [&](size_t from) {
            std::set<uint16_t> interfacePorts;
            const std::vector<WireCapture::Datagram> all = wire.Datagrams();
            for (const auto& d : all) {
                if (d.from != 0x0ACD0501 || d.toPort != gige::kGvcpPort || d.payload.size() < 8)
                    continue;
                const uint16_t command = gige::ReadBE16(d.payload.data() + 2);
                if (command == gige::kDiscoveryCmd ||
                    (command == gige::kReadRegCmd && d.payload.size() >= 12 &&
                     gige::ReadBE32(d.payload.data() + 8) == 0x000C))
                    interfacePorts.insert(d.fromPort);
            }
            EXPECT_EQ(interfacePorts.size(), 2u);
            size_t n = 0;
            for (size_t i = from; i < all.size(); ++i)
                n += all[i].from == 0x0ACD0501 && !interfacePorts.count(all[i].fromPort);
            return n;
        };
        const size_t before = wire.Datagrams().size();
        EXPECT_EQ(foreign(0), 0u);

        DEV_HANDLE dev = nullptr;
        auto openDevice = p.Fn<PIFOpenDevice>("IFOpenDevice");
        EXPECT_EQ(openDevice(o.iface, id, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(openDevice(o.iface, id, DEVICE_ACCESS_EXCLUSIVE, &dev), GC_ERR_INVALID_PARAMETER);
        // A device agent speaks at once (heartbeat, timing registers); give it
        // well over a heartbeat's first command and retries.
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(foreign(before), 0u);
        EXPECT_EQ(sim.Register(0x0A00), 2u);

        // The capture does see a device agent when one is made.
        ASSERT_EQ(openDevice(o.iface, id, DEVICE_ACCESS_READONLY, &dev), GC_ERR_SUCCESS);
        bool seen = false;
        for (int i = 0; i < 30 && !seen; ++i) {
            std::this_thread::sleep_for(100ms);
            seen = foreign(before) > 0;
        }
        EXPECT_TRUE(seen);
        EXPECT_EQ(p.Fn<PDevClose>("DevClose")(dev), GC_ERR_SUCCESS);
        CloseAll(p, o);
        sim.Stop();
        wire.Stop();
    });
    EXPECT_TRUE(ok);
}

} // namespace
