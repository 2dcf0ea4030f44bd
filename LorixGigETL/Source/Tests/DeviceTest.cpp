// The device module against the control-channel simulator on loopback: the
// open sequence by capabilities, the own port, description URLs with and
// without a manifest table, information and stream enumeration.
#include "Device.h"

#include "DeviceAgent.h"
#include "Global.h"
#include "Simulator/GvcpSimulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace gige;
using gige::test::GvcpSimulator;
using gige::test::MakeAck;

constexpr uint32_t kLoopbackAddress = 0x7F000001;

// A device connected to its own simulator. The constructor fills the simulator, builds the
// discovery record by hand instead of discovering it, starts the agent and waits until start-up is
// over. A test then judges only the commands recorded from index startup on.
struct DeviceOnSimulator
{
    // Declared first, so it is destroyed last: objects left in the pool outlive the simulator and
    // the destructor's own calls.
    llk::cAutoreleasePool pool;
    // Port 0 lets the system choose a free port, so the record below can take sim.Address() only
    // after Start.
    GvcpSimulator sim{kLoopbackAddress, 0};
    cDevice* device = nullptr;
    size_t startup = 0;

    // The given registers are set after the default of 0x0938, so a test can replace it, as the
    // idle-channel test does with 100000.
    explicit DeviceOnSimulator(const std::vector<std::pair<uint32_t, uint32_t>>& registers,
                               const std::string& url = "Local:cam_1.2.xml;10000;40")
    {
        sim.SetRegister(0x0938, 8000);
        for (auto& r : registers)
            sim.SetRegister(r.first, r.second);
        // The URL is copied without its terminator; the zeroed memory behind it supplies the null.
        std::vector<uint8_t> memory(0x20000);
        std::memcpy(memory.data() + 0x200, url.c_str(), url.size());
        sim.SetMemory(0, memory);
        // EXPECT and not ASSERT here and below: the ASSERT macros return from the function, which
        // a constructor does not allow.
        EXPECT_TRUE(sim.Start());
        tDiscoveredDevice d{};
        d.address = sim.Address();
        d.reachable = 1;
        d.payload.ipAddress = kLoopbackAddress;
        d.payload.macHigh = 0x0200;
        d.payload.macLow = 0x00ABCDEF;
        std::strcpy(d.payload.manufacturer, "Maker");
        std::memcpy(d.payload.model, "M0123456789012345678901234567890", 32); // fills the field
        std::strcpy(d.payload.serialNumber, "SN42");
        // 0x0200 and 0x00ABCDEF give "DEV_020000ABCDEF", the ID the tests below expect.
        FormatDeviceId(d.deviceId, d.payload.macHigh, d.payload.macLow);
        // Starts at a value that is not success, so the check for 0 also proves that New set it.
        int32_t code = -1;
        device = static_cast<cDevice*>(llk::Retained(cDevice::New(kLoopbackAddress, d, &code)));
        EXPECT_EQ(code, 0);
        EXPECT_EQ(device->StartAgent(), 0);
        // Seeing three commands arrive does not show that their answers were processed, hence the
        // second wait that follows.
        EXPECT_TRUE(sim.WaitFor([](auto& c) { return c.size() >= 3; }, 5000));
        // The start-up answers taken: an activity that sends nothing (the agent has no command for
        // code 1), queued behind the start-up ones at the lowest priority, ends once the last has.
        EXPECT_EQ(device->Agent()->Perform(llk::gige::cActivity::New(1), 0, 30000), 0)
            << "the start-up commands did not end";
        // Must come after both waits, or a late start-up command would be counted as one the test
        // caused.
        startup = sim.Commands().size();
    }
    // The device goes first, while the simulator still runs and can answer whatever closing sends.
    ~DeviceOnSimulator()
    {
        device->Dispose();
        sim.Stop();
        // Leave the process's pool as other tests expect to find it.
        for (int i = 0; i < 64 && cGlobal::Shared() && cGlobal::Shared()->Take("cActivity"); ++i) {
        }
    }
    // Register writes after start-up, as {address, value}.
    std::vector<std::pair<uint32_t, uint32_t>> Writes()
    {
        // A WRITEREG datagram has 8 header bytes and then 8 bytes per entry, address before value.
        // One of 24 bytes gives two pairs, at offsets 8 and 16; a cut-off last entry would be left
        // out.
        std::vector<std::pair<uint32_t, uint32_t>> w;
        auto all = sim.Commands();
        for (size_t i = startup; i < all.size(); ++i)
            if (all[i].header.command == kWriteRegCmd)
                for (size_t p = 8; p + 8 <= all[i].bytes.size(); p += 8)
                    w.emplace_back(ReadBE32(all[i].bytes.data() + p), ReadBE32(all[i].bytes.data() + p + 4));
        return w;
    }
    // Reports the first write to the address after start-up, so a later write to the same register
    // does not show here. The value is left as it was when there is none.
    bool Wrote(uint32_t address, uint32_t* value = nullptr)
    {
        for (auto& w : Writes())
            if (w.first == address) {
                if (value)
                    *value = w.second;
                return true;
            }
        return false;
    }
};

// Several registers in one stack: one READREG and one WRITEREG when the
// device concatenates, one command per register when it does not; the
// message channel is set up either way.
TEST(Device, StackedRegistersFollowTheConcatenationCapability)
{
    struct Case
    {
        uint32_t gvcpCapability; // events, with or without concatenation
        size_t commands;         // per direction
        // The 8-byte header plus 4 bytes per address: 20 for three registers in one command, 12
        // for one.
        size_t datagram;         // READREG size
    } cases[] = {{0x00000009, 1, 8 + 12}, {0x00000008, 3, 8 + 4}};
    for (const Case& c : cases) {
        DeviceOnSimulator s({{0x0934, c.gvcpCapability}, {0x0100, 1}, {0x0104, 2}, {0x0108, 3}});
        // The capability register only tells the device what to expect; this makes the simulator
        // behave in the same way.
        s.sim.SetConcatenation(c.gvcpCapability & 1);
        ASSERT_EQ(s.device->Open(DEVICE_ACCESS_CONTROL), 0);
        EXPECT_EQ(s.sim.Register(0x0B10), kLoopbackAddress) << c.gvcpCapability;
        // The port is chosen at run time, so only its being set can be checked.
        EXPECT_NE(s.sim.Register(0x0B00), 0u) << c.gvcpCapability;
        // Taken after the open, so that the commands of the open itself are not counted.
        const size_t before = s.sim.Commands().size();
        uint8_t values[3][4] = {};
        PORT_REGISTER_STACK_ENTRY stack[3];
        for (uint32_t i = 0; i < 3; ++i)
            stack[i] = {0x0100 + 4 * i, values[i], 4};
        size_t count = 3;
        // Port 1 is the camera, port 0 the device module itself.
        ASSERT_EQ(s.device->ReadPortStacked(1, stack, &count), 0);
        EXPECT_EQ(count, 3u);
        // Camera registers arrive as raw big-endian bytes. The distinct values 1, 2 and 3 show
        // that each one landed in the buffer of its own entry.
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(ReadBE32(values[i]), i + 1);
        // The stack entries still point at these buffers, so the same stack serves the write.
        for (uint32_t i = 0; i < 3; ++i)
            WriteBE32(values[i], 10 + i);
        // The count goes in as the number of entries and comes back as the number done, so it is
        // set again before each call.
        count = 3;
        ASSERT_EQ(s.device->WritePortStacked(1, stack, &count), 0);
        EXPECT_EQ(count, 3u);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(s.sim.Register(0x0100 + 4 * i), 10 + i);
        size_t reads = 0, writes = 0;
        const auto all = s.sim.Commands();
        for (size_t i = before; i < all.size(); ++i) {
            // The first address follows the header. A command too short to hold one gives 0, which
            // the range test below skips.
            const uint32_t first = all[i].bytes.size() >= 12 ? ReadBE32(all[i].bytes.data() + 8) : 0;
            if (first < 0x0100 || first > 0x0108)
                continue; // the heartbeat
            if (all[i].header.command == kReadRegCmd) {
                ++reads;
                EXPECT_EQ(all[i].bytes.size(), c.datagram);
            }
            writes += all[i].header.command == kWriteRegCmd;
        }
        EXPECT_EQ(reads, c.commands) << c.gvcpCapability;
        EXPECT_EQ(writes, c.commands) << c.gvcpCapability;
        EXPECT_EQ(s.device->ReleaseAccess(), 0);
    }
}

// Every case meets the same camera except for its capability word; the mode and that word decide
// which registers the open writes. The checks compare for equality, so a write that should not
// happen fails as surely as a missing one.
TEST(Device, OpenSequenceFollowsTheCapabilities)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        uint32_t gvcpCapability;
        uint32_t ccp;        // expected CCP write, 0 none
        bool messageChannel; // 0x0B00 written
        uint32_t gvcpConfig; // expected 0x0954 write, 0 none
        bool blockIds64;     // 0x0960 written with bit 0x40000000
    };
    const Case cases[] = {
        {"control with events, pending and extended status", DEVICE_ACCESS_CONTROL, 0x00400028, 2, true, 0x6,
         true},
        {"exclusive without events", DEVICE_ACCESS_EXCLUSIVE, 0x00000000, 1, false, 0, true},
        {"read-only", DEVICE_ACCESS_READONLY, 0x00400028, 0, false, 0, false},
        {"configuration access", cDevice::kAccessConfiguration, 0x00400028, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        // GigE Vision 2.0 in 16-bit block-id mode that offers 64-bit ids.
        DeviceOnSimulator s({{0x0000, 0x00020000},
                             {0x0934, c.gvcpCapability},
                             {0x0954, 0x1},
                             {0x092C, 0x40000000},
                             {0x0960, 0},
                             {0x0B1C, 0x1234}});
        ASSERT_EQ(s.device->Open(c.mode), 0) << c.name;
        EXPECT_EQ(s.device->AccessMode(), c.mode) << c.name;
        uint32_t v = 0;
        // Control takes the privilege with 2 and exclusive with 1; the other two modes must leave
        // the register alone.
        EXPECT_EQ(s.Wrote(0x0A00, &v), c.ccp != 0) << c.name;
        if (c.ccp) {
            EXPECT_EQ(v, c.ccp) << c.name;
        }
        EXPECT_EQ(s.Wrote(0x0B00), c.messageChannel) << c.name;
        if (c.gvcpConfig) {
            EXPECT_TRUE(s.Wrote(0x0954, &v)) << c.name;
            // The register held 0x1 before the open, and that bit must survive: 0x6 | 0x1 gives
            // 0x7.
            EXPECT_EQ(v, c.gvcpConfig | 0x1) << c.name;
        }
        EXPECT_EQ(s.Wrote(0x0960, &v), c.blockIds64) << c.name;
        if (c.blockIds64) {
            EXPECT_EQ(v, 0x40000000u) << c.name;
        }
        // Configuration access opens without sending anything, so the command count is still that
        // of the start-up.
        if (c.mode == cDevice::kAccessConfiguration) {
            EXPECT_EQ(s.sim.Commands().size(), s.startup) << c.name;
        }
        // A second open is refused; closing clears CCP when it was taken.
        EXPECT_EQ(s.device->Open(c.mode), GC_ERR_RESOURCE_IN_USE) << c.name;
        EXPECT_EQ(s.device->ReleaseAccess(), 0) << c.name;
        // 1 is DEVICE_ACCESS_NONE, the mode of a device that is not open.
        EXPECT_EQ(s.device->AccessMode(), 1) << c.name;
        if (c.ccp) {
            // Read from the simulator and not through Wrote, which would report the first write,
            // the one that took the privilege.
            EXPECT_EQ(s.sim.Register(0x0A00), 0u) << c.name;
        }
    }
}

// The bootstrap facts follow only what the camera took: a camera that
// refuses the switch to 64-bit block ids at open stays in 16-bit mode for the
// producer too (a refused WRITEREG entry counts as done, but wrote nothing).
TEST(Device, RefusedWritesLeaveTheBootstrapFacts)
{
    // The second pass, with nothing refused, shows that the checks can tell the two outcomes
    // apart.
    for (const bool refused : {true, false}) {
        DeviceOnSimulator s({{0x0000, 0x00020000}, {0x092C, 0x40000000}, {0x0960, 0}});
        // An empty vector leaves the answer to the simulator. Only a write whose first entry is
        // 0x0960 is denied; 16 bytes are the header and one entry, the least that can be examined.
        s.sim.SetResponder([&](const GvcpSimulator::Received& r) {
            if (!refused || r.header.command != kWriteRegCmd || r.bytes.size() < 16 ||
                ReadBE32(r.bytes.data() + 8) != 0x0960)
                return std::vector<uint8_t>{};
            return MakeAck(kStatusAccessDenied, kWriteRegAck, r.header.requestId, std::vector<uint8_t>(4, 0));
        });
        ASSERT_EQ(s.device->Open(DEVICE_ACCESS_EXCLUSIVE), 0) << refused;
        // The write goes out in both passes, so what differs below comes from the answer and not
        // from a skipped request.
        ASSERT_TRUE(s.Wrote(0x0960)) << refused;
        // The open succeeds even when the switch is refused; only the block-id mode and the stored
        // register value stay as they were.
        EXPECT_EQ(s.device->ExtendedIds(), !refused) << refused;
        EXPECT_EQ(s.device->Details().Get(DeviceDetails::kGvspConfiguration).value,
                  refused ? 0u : 0x40000000u)
            << refused;
        EXPECT_EQ(s.device->ReleaseAccess(), 0) << refused;
    }
}

TEST(Device, OwnPortServesTextsAndAgentRegistersInOneStack)
{
    DeviceOnSimulator s({});
    char id[256] = {};
    uint32_t timeout = 0;
    // One text of the module and one register of the agent, which lies from 0xF0000000 up, are
    // served by the same call.
    PORT_REGISTER_STACK_ENTRY e[2] = {{0x0000, id, sizeof id}, {0xF0000000, &timeout, 4}};
    size_t count = 2;
    ASSERT_EQ(s.device->ReadPortStacked(0, e, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(id, "DEV_020000ABCDEF");
    // The fixture's value of 0x0938, returned in host order: unlike a camera register it needs no
    // ReadBE32.
    EXPECT_EQ(timeout, 8000u);
    // The embedded description is served at its URL's place.
    char url[64] = {};
    size_t size = sizeof url;
    ASSERT_EQ(s.device->GetPortURL(0, url, &size), 0);
    // A search backwards from position 0 is a test for a prefix. The length field behind it is
    // left out, as it changes with the description.
    EXPECT_EQ(std::string(url).rfind("local:DevicePort_1.9.2.xml;     388;", 0), 0u);
    // One byte more than is read, zeroed, so that the five characters form a string.
    char head[6] = {};
    size = 5;
    // The address field of the URL above, 388, is hexadecimal.
    ASSERT_EQ(s.device->ReadPort(0, 0x388, head, &size), 0);
    EXPECT_STREQ(head, "<?xml");
    // Only the agent's registers take writes.
    uint32_t v = 1;
    size = 4;
    EXPECT_NE(s.device->WritePort(0, 0x280, &v, &size), 0);
}

// The first block has no manifest capability, so the single URL comes from 0x0200. The loop then
// announces a manifest table with an acceptable and with an excessive entry count.
TEST(Device, UrlsFromTheBootstrapRegisterOrTheManifest)
{
    {
        DeviceOnSimulator s({});
        ASSERT_EQ(s.device->Open(DEVICE_ACCESS_READONLY), 0);
        uint32_t n = 0;
        ASSERT_EQ(s.device->GetNumPortURLs(1, &n), 0);
        EXPECT_EQ(n, 1u);
        char name[64] = {};
        size_t size = sizeof name;
        INFO_DATATYPE type = 0;
        ASSERT_EQ(s.device->GetPortURLInfo(1, 0, URL_INFO_FILENAME, &type, name, &size), 0);
        EXPECT_STREQ(name, "cam_1.2.xml");
        int32_t major = 0, minor = 0;
        size = 4;
        s.device->GetPortURLInfo(1, 0, URL_INFO_FILE_VER_MAJOR, &type, &major, &size);
        s.device->GetPortURLInfo(1, 0, URL_INFO_FILE_VER_MINOR, &type, &minor, &size);
        // Both numbers come from the file name, cam_1.2.xml.
        EXPECT_EQ(major, 1);
        EXPECT_EQ(minor, 2);
        uint64_t address = 0;
        size = 8;
        ASSERT_EQ(s.device->GetPortURLInfo(1, 0, 1001, &type, &address, &size), 0);
        // The URL's address field, 10000, is read as hexadecimal.
        EXPECT_EQ(address, 0x10000u);
        EXPECT_EQ(s.device->GetPortURLInfo(1, 1, URL_INFO_URL, &type, name, &size), GC_ERR_INVALID_INDEX);
    }
    // The table holds two real entries both times; only the announced count differs.
    for (uint32_t entries : {2u, 63u}) {
        // This capability bit makes the device look for the table at 0x9000.
        DeviceOnSimulator s({{0x0934, 0x04000000}});
        // Starts from a copy of the fixture's memory, which keeps the URL at 0x0200 that the
        // refused table falls back to.
        std::vector<uint8_t> memory = s.sim.Memory();
        WriteBE32(memory.data() + 0x9000, entries);
        // Entries are 8 bytes from 0x9008 on, a version word and then the URL's address: entry 0
        // points to 0x400 and entry 1, at 0x9010, to 0x600.
        for (uint32_t i = 0; i < 2; ++i) {
            WriteBE32(memory.data() + 0x9008 + 8 * i, (1u << 18) | 3u); // schema 1.0, file 3.0.0
            WriteBE32(memory.data() + 0x900C + 8 * i, 0x400 + 0x200 * i);
        }
        std::strcpy(reinterpret_cast<char*>(memory.data() + 0x400), "local:a.zip;20000;10");
        std::strcpy(reinterpret_cast<char*>(memory.data() + 0x600), "local:b.xml;30000;20");
        s.sim.SetMemory(0, memory);
        ASSERT_EQ(s.device->Open(DEVICE_ACCESS_READONLY), 0);
        uint32_t n = 0;
        ASSERT_EQ(s.device->GetNumPortURLs(1, &n), 0);
        if (entries == 63) {
            // Refused: the one URL of register 0x0200.
            EXPECT_EQ(n, 1u);
            continue;
        }
        EXPECT_EQ(n, 2u);
        std::vector<char> all(128);
        size_t size = all.size();
        ASSERT_EQ(s.device->GetPortURL(1, all.data(), &size), 0);
        // The URLs come as one list in which a null ends each and one more ends the list. Both
        // sides are therefore built with a length, since a plain C string would stop after the
        // first URL.
        EXPECT_EQ(std::string(all.data(), size),
                  std::string("local:a.zip;20000;10\0local:b.xml;30000;20\0\0", size));
        bool8_t zip = 0;
        size = 1;
        INFO_DATATYPE type = 0;
        ASSERT_EQ(s.device->GetPortURLInfo(1, 0, 1003, &type, &zip, &size), 0);
        EXPECT_EQ(zip, 1);
        int32_t major = 0;
        size = 4;
        s.device->GetPortURLInfo(1, 1, URL_INFO_FILE_VER_MAJOR, &type, &major, &size);
        // b.xml has no version in its name, so the 3 can only come from the version word of the
        // table.
        EXPECT_EQ(major, 3);
    }
}

// A camera's description URL of the "file" scheme gives the path it names on this machine as the
// file name: a consumer opens that file.
TEST(Device, FileUrlsNameTheirLocalPath)
{
    // The rows cover a query that is dropped, a scheme in mixed case, "localhost" as this machine,
    // %20 decoded to a space, another host, whose file cannot be opened here, and a URL of the
    // other scheme for comparison.
    const struct
    {
        const char* url;
        const char* name; // nullptr: not available
    } cases[] = {
        {"file:///abs/dir/TestCamera.xml?SchemaVersion=1.1.0", "/abs/dir/TestCamera.xml"},
        {"File://localhost/opt/My%20Cam.zip", "/opt/My Cam.zip"},
        {"file://otherhost/opt/cam.xml", nullptr},
        {"Local:cam_1.2.xml;10000;40", "cam_1.2.xml"},
    };
    // The URL is read from the camera's memory, so each row needs a simulator of its own.
    for (const auto& c : cases) {
        DeviceOnSimulator s({}, c.url);
        ASSERT_EQ(s.device->Open(DEVICE_ACCESS_READONLY), 0);
        char name[64] = {};
        size_t size = sizeof name;
        INFO_DATATYPE type = 0;
        const int32_t code = s.device->GetPortURLInfo(1, 0, URL_INFO_FILENAME, &type, name, &size);
        if (!c.name) {
            EXPECT_EQ(code, GC_ERR_NOT_AVAILABLE) << c.url;
            continue;
        }
        ASSERT_EQ(code, 0) << c.url;
        EXPECT_STREQ(name, c.name) << c.url;
    }
}

TEST(Device, InformationAndStreamEnumeration)
{
    DeviceOnSimulator s({});
    char text[64] = {};
    size_t size = sizeof text;
    INFO_DATATYPE type = 0;
    ASSERT_EQ(s.device->GetInfo(DEVICE_INFO_MODEL, &type, text, &size), 0);
    EXPECT_EQ(std::string(text), "M0123456789012345678901234567890");
    // 32 characters and a null. The record's field is full and holds no null, so the device has to
    // add it.
    EXPECT_EQ(size, 33u);
    // "Maker" needs 6 bytes with its null.
    size = 2;
    EXPECT_EQ(s.device->GetInfo(DEVICE_INFO_VENDOR, &type, text, &size), GC_ERR_BUFFER_TOO_SMALL);
    // Sizes are both input and output, so the small one must be replaced before the next call.
    size = sizeof text;
    ASSERT_EQ(s.device->GetInfo(1000, &type, text, &size), 0);
    EXPECT_STREQ(text, "SN42");
    int32_t status = 0;
    size = 4;
    ASSERT_EQ(s.device->GetInfo(DEVICE_INFO_ACCESS_STATUS, &type, &status, &size), 0);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(s.device->GetInfo(99, &type, text, &size), GC_ERR_NOT_IMPLEMENTED);

    size = sizeof text;
    ASSERT_EQ(s.device->GetDataStreamID(0, text, &size), 0);
    EXPECT_STREQ(text, "DEV_020000ABCDEF-Stream-000");
    EXPECT_EQ(s.device->GetDataStreamID(1, text, &size), GC_ERR_INVALID_INDEX);
    EXPECT_EQ(s.device->CheckStreamID("DEV_020000ABCDEF-Stream-000"), 0);
    EXPECT_EQ(s.device->CheckStreamID("DEV_020000ABCDEF_Stream_000"), 0); // separators are not compared
    // The camera has one stream, so index 1 is refused here as it is by GetDataStreamID.
    EXPECT_EQ(s.device->CheckStreamID("DEV_020000ABCDEF-Stream-001"), GC_ERR_INVALID_ID);
    // A shortened ID must not pass as a prefix of the right one.
    EXPECT_EQ(s.device->CheckStreamID("DEV_020000ABCDEF-Stream-0"), GC_ERR_INVALID_ID);
    size_t alignment = 0;
    size = sizeof alignment;
    ASSERT_EQ(s.device->GetDataStreamInfo("DEV_020000ABCDEF-Stream-000", STREAM_INFO_BUF_ALIGNMENT, &type,
                                          &alignment, &size),
              0);
    EXPECT_EQ(alignment, 4u);
    EXPECT_EQ(s.device->CompareID("DEV_020000ABCDEF"), 0);
    // Differs from the device's ID in the last digit only.
    EXPECT_EQ(s.device->CompareID("DEV_020000ABCDEE"), GC_ERR_INVALID_ID);
}

TEST(Device, ResendRequestsAndClosedAgent)
{
    DeviceOnSimulator s({});
    // The first argument is the stream index, and only stream 0 exists. The others are the block
    // and its first and last packet.
    EXPECT_EQ(s.device->RequestResend(1, 5, 1, 2), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(s.device->RequestResend(0, 5, 1, 2), 0);
    EXPECT_TRUE(s.sim.WaitFor(
        [](auto& c) { return !c.empty() && c.back().header.command == kPacketResendCmd; }, 5000));
    // With the agent stopped, reads and resend requests fail at once with the same code instead of
    // waiting for an answer. The fixture's destructor still disposes of the device afterwards.
    s.device->StopAgent();
    uint8_t raw[4];
    size_t size = 4;
    EXPECT_EQ(s.device->ReadPort(1, 0x0A00, raw, &size), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(s.device->RequestResend(0, 5, 1, 2), GC_ERR_NOT_AVAILABLE);
}

// The stream's requests wait for its SendResends without holding back a
// caller that waits for its own.
TEST(Device, HeldResendRequestsLeaveWithTheNextWake)
{
    DeviceOnSimulator s({});
    // Requests made through this interface are held until SendResends. The four-argument call on
    // the device needs no such step.
    pStreamDevice& stream = *s.device;
    stream.RequestResend(7, 1, 2);
    stream.RequestResend(7, 5, 6);
    EXPECT_EQ(s.device->RequestResend(0, 8, 1, 1), 0);
    stream.RequestResend(9, 3, 3);
    // Four commands are expected: the two held before the direct request, the direct one, and the
    // one held after it.
    stream.SendResends();
    EXPECT_TRUE(s.sim.WaitFor(
        [](const auto& c) {
            return std::count_if(c.begin(), c.end(),
                                 [](const auto& r) { return r.header.command == kPacketResendCmd; }) == 4;
        },
        5000));
}

// The exact datagram a resend request should produce, so that one comparison checks the request
// id, the block and the packet range together.
std::vector<uint8_t> ResendBytes(uint16_t id, uint64_t block, uint32_t first, uint32_t last)
{
    uint8_t packet[kGvcpHeaderSize + 20];
    return std::vector<uint8_t>(packet, packet + BuildPacketResendCmd(packet, id, block, first, last, false));
}

// An idle control channel takes the stream's request from the stream's own
// thread: it leaves while the agent's thread can start nothing (its lock held
// here), with the request id after the last command's.
TEST(Device, ResendLeavesFromTheStreamThreadWhenTheChannelIsIdle)
{
    // No heartbeat during the test: it would make the channel busy.
    DeviceOnSimulator s({{0x0938, 100000}});
    // Far longer than the test runs, so no heartbeat falls into it.
    uint32_t interval = 90000;
    size_t size = 4;
    ASSERT_EQ(s.device->WritePort(0, 0xF0000020, &interval, &size), 0);
    uint8_t raw[4];
    size = 4;
    // Also sends the heartbeat timeout the write above posted.
    ASSERT_EQ(s.device->ReadPort(1, 0x0A00, raw, &size), 0);
    // Taken once the read has been answered: the channel is idle, and the last command recorded is
    // the one whose id the resend must follow.
    const size_t before = s.sim.Commands().size();
    uint16_t id = s.sim.Commands().back().header.requestId;
    pStreamDevice& stream = *s.device;
    {
        // The mutex is recursive, so calls made on this thread can still take it while the agent's
        // thread is kept out. The block ends before the next ReadPort, which needs the agent
        // again.
        std::lock_guard<std::recursive_mutex> frozen(s.device->Agent()->Mutex());
        stream.RequestResend(7, 1, 2);
        stream.SendResends();
        EXPECT_TRUE(s.sim.WaitFor([&](const auto& c) { return c.size() > before; }, 2000));
    }
    auto all = s.sim.Commands();
    // Exactly one more command: nothing was sent twice and no heartbeat slipped in.
    ASSERT_EQ(all.size(), before + 1);
    // Steps the id in place by the protocol code's own rule, so the test does not repeat how it
    // wraps.
    NextRequestId(id);
    EXPECT_EQ(all.back().bytes, ResendBytes(id, 7, 1, 2));
    // The agent's next command takes the id after it.
    size = 4;
    ASSERT_EQ(s.device->ReadPort(1, 0x0A00, raw, &size), 0);
    NextRequestId(id);
    EXPECT_EQ(s.sim.Commands().back().header.requestId, id);
}

// While a command awaits its acknowledge the stream's requests wait for the
// agent: they leave after the answer, with the ids that follow its id.
TEST(Device, ResendsNeverLeaveWhileACommandAwaitsItsAcknowledge)
{
    DeviceOnSimulator s({{0x0100, 5}});
    // A silent simulator still records what arrives, so the read below stays in flight and is sent
    // again.
    s.sim.SetSilent(true);
    uint8_t raw[4] = {};
    int32_t read = -1;
    // ReadPort blocks until it is answered, so it needs a thread, and that thread a pool of its
    // own. The result is looked at only after the join.
    std::thread reader([&] {
        llk::cAutoreleasePool pool;
        size_t size = 4;
        read = s.device->ReadPort(1, 0x0100, raw, &size);
    });
    // The register address tells this read from the heartbeat's.
    const auto isRead = [](const GvcpSimulator::Received& r) {
        return r.header.command == kReadRegCmd && r.bytes.size() >= 12 &&
               ReadBE32(r.bytes.data() + 8) == 0x0100;
    };
    // The channel is busy only once the read has left; requests made before that could go out at
    // once.
    EXPECT_TRUE(s.sim.WaitFor([&](const auto& c) { return std::any_of(c.begin(), c.end(), isRead); }, 5000));
    pStreamDevice& stream = *s.device;
    stream.RequestResend(7, 1, 2);
    stream.RequestResend(7, 5, 6);
    stream.SendResends();
    // Gives a resend that wrongly leaves early the time to arrive before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(s.sim.CountOf(kPacketResendCmd), 0u);
    s.sim.SetSilent(false); // the next retry is answered
    reader.join();
    EXPECT_EQ(read, 0);
    ASSERT_TRUE(s.sim.WaitFor(
        [](const auto& c) {
            return std::count_if(c.begin(), c.end(),
                                 [](const auto& r) { return r.header.command == kPacketResendCmd; }) == 2;
        },
        5000));
    const auto all = s.sim.Commands();
    // Searched from the end because the read was repeated while the simulator was silent; the last
    // one is the one answered.
    const auto lastRead = std::find_if(all.rbegin(), all.rend(), isRead);
    ASSERT_NE(lastRead, all.rend());
    uint16_t id = lastRead->header.requestId;
    std::vector<std::vector<uint8_t>> after;
    // The base of a reverse iterator is the position just after its element, so only commands
    // behind the last read are collected. Finding both resends there proves that neither left
    // earlier.
    for (auto it = lastRead.base(); it != all.end(); ++it)
        if (it->header.command == kPacketResendCmd)
            after.push_back(it->bytes);
    ASSERT_EQ(after.size(), 2u);
    NextRequestId(id);
    // The requests keep the order in which they were made, and their ids follow the read's without
    // a gap.
    EXPECT_EQ(after[0], ResendBytes(id, 7, 1, 2));
    NextRequestId(id);
    EXPECT_EQ(after[1], ResendBytes(id, 7, 5, 6));
}

} // namespace
