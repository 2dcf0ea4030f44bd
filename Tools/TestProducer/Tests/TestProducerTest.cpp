// The test producer, driven through its GenTL exports as a consumer drives it.
#include "GenTL.h"
#include "TestProducerFaults.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// One loaded variant with the entry points the tests use.
struct Producer
{
    explicit Producer(const std::string& name)
    {
        // The variant's name is also its file name: "TestProducerU3V" loads
        // TP_DIR/TestProducerU3V.cti. A failed load leaves lib null without reporting it here, so
        // it is for the test to look at lib.
        const std::string path = std::string(TP_DIR) + "/" + name + ".cti";
        // RTLD_LOCAL and a fresh load per test: each variant keeps its own state.
        lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // The tests close no stream, device, interface or TL handle themselves; GCCloseLib ends the
    // session for all of them. It has to run before dlclose, which may unmap its code. Its result
    // is ignored, as this also runs after a failed GCInitLib and in tests that never initialise.
    ~Producer()
    {
        if (lib) {
            if (auto close = Fn<PGCCloseLib>("GCCloseLib"))
                close();
            dlclose(lib);
        }
    }
    template <typename F>
    F Fn(const char* name) const
    {
        // The cast checks nothing, so F must match the export's real signature. An absent export
        // gives null, which the tests for missing exports rely on; elsewhere the result is called
        // directly. The pointer is of no use once the destructor has run.
        return reinterpret_cast<F>(dlsym(lib, name));
    }
    void* lib = nullptr;
};

// A variant taken as far as an open interface, the state most tests start from. The base loads the
// library first, then each step needs the result of the one before: initialise, open the TL, get
// an interface ID, open that interface. A constructor cannot use ASSERT_*, which returns from the
// function with a value, so failures are recorded with EXPECT_* and the constructor goes on.
struct Opened : Producer
{
    explicit Opened(const std::string& name) : Producer(name)
    {
        EXPECT_NE(lib, nullptr) << dlerror();
        EXPECT_EQ(Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
        EXPECT_EQ(Fn<PTLOpen>("TLOpen")(&tl), GC_ERR_SUCCESS);
        char id[64];
        // The size goes in as the buffer's capacity and may come back changed, so it is set again
        // before each such call throughout these tests.
        size_t size = sizeof(id);
        EXPECT_EQ(Fn<PTLGetInterfaceID>("TLGetInterfaceID")(tl, 0, id, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(Fn<PTLOpenInterface>("TLOpenInterface")(tl, id, &iface), GC_ERR_SUCCESS);
    }
    // Turns an index into the device's ID and opens it for exclusive access. As it returns a value
    // it cannot use ASSERT_*; after a failed open the caller gets whatever the export left in
    // device, which starts as null.
    DEV_HANDLE OpenDevice(uint32_t index)
    {
        char id[64];
        size_t size = sizeof(id);
        EXPECT_EQ(Fn<PIFGetDeviceID>("IFGetDeviceID")(iface, index, id, &size), GC_ERR_SUCCESS);
        DEV_HANDLE device = nullptr;
        EXPECT_EQ(Fn<PIFOpenDevice>("IFOpenDevice")(iface, id, DEVICE_ACCESS_EXCLUSIVE, &device), GC_ERR_SUCCESS);
        return device;
    }
    std::string Url(PORT_HANDLE port)
    {
        // Zeroed so that the conversion to std::string finds a terminator even if the call fails
        // and writes nothing.
        char url[512] = {};
        size_t size = sizeof(url);
        EXPECT_EQ(Fn<PGCGetPortURL>("GCGetPortURL")(port, url, &size), GC_ERR_SUCCESS);
        return url;
    }
    TL_HANDLE tl = nullptr;
    IF_HANDLE iface = nullptr;
};

// Reads the bytes a "local:name;address;length" URL names.
std::vector<uint8_t> ReadLocal(Opened& p, PORT_HANDLE port, const std::string& url)
{
    // Address and length are hexadecimal without needing a 0x prefix. From "local:a.xml;1000;2a0"
    // the code takes address 0x1000 and length 0x2a0, which is 672 bytes. std::stoull stops at the
    // first character that is no hex digit, so a "?SchemaVersion=..." after the length does no
    // harm.
    const size_t first = url.find(';'), second = url.find(';', first + 1);
    const uint64_t address = std::stoull(url.substr(first + 1, second - first - 1), nullptr, 16);
    size_t length = std::stoull(url.substr(second + 1), nullptr, 16);
    std::vector<uint8_t> bytes(length);
    EXPECT_EQ(p.Fn<PGCReadPort>("GCReadPort")(port, address, bytes.data(), &length), GC_ERR_SUCCESS);
    return bytes;
}

// A kill ends only a wait already in progress, so it is sent again until the
// waiting thread has returned (bounded: the wait's own limit ends it at last).
template <typename Kill>
void KillUntilTheWaitEnds(Kill kill, const std::atomic<bool>& returned)
{
    // 60 seconds is half the 120000 ms the waiting threads allow themselves. If kills have no
    // effect, this loop gives up first, the caller's join then lasts until the wait times out, and
    // the caller sees a result other than GC_ERR_ABORT.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!returned && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(kill(), GC_ERR_SUCCESS);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(TestProducer, VariantsFailWhereTheyAreMeantTo)
{
    {
        // The inner blocks unload one variant before the next is loaded.
        Producer p("TestProducerInitFails");
        ASSERT_NE(p.lib, nullptr);
        EXPECT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_ERROR);
    }
    {
        Producer p("TestProducerNullTL");
        ASSERT_NE(p.lib, nullptr);
        ASSERT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
        // Starts as a non-null value, so that the check below proves TLOpen itself wrote null
        // while reporting success.
        TL_HANDLE tl = reinterpret_cast<TL_HANDLE>(1);
        EXPECT_EQ(p.Fn<PTLOpen>("TLOpen")(&tl), GC_ERR_SUCCESS);
        EXPECT_EQ(tl, nullptr);
    }
    Producer missing("TestProducerNoQueueBuffer");
    EXPECT_EQ(dlsym(missing.lib, "DSQueueBuffer"), nullptr);
    Producer noParents("TestProducerNoParents");
    EXPECT_EQ(dlsym(noParents.lib, "IFGetParentTL"), nullptr);
    // An export that is present shows that the variant lacks its parent lookup and not simply
    // everything.
    EXPECT_NE(dlsym(noParents.lib, "DSQueueBuffer"), nullptr);
    Producer usb("TestProducerU3V");
    EXPECT_EQ(dlsym(usb.lib, "UnionCreate"), nullptr);
    EXPECT_EQ(dlsym(usb.lib, "GCInitLibEx"), nullptr);
}

// Every variant carries the code of every export; those it lacks must still be absent, as a
// consumer finds out what a producer offers by looking its exports up.
TEST(TestProducer, VariantsLackExactlyTheirMissingExports)
{
    using Names = std::vector<std::string>;
    // Of the variants listed below, only the two GEV ones offer these nine.
    const Names gige = {"GCInitLibEx",     "UnionCreate", "UnionDelete", "UnionLinkup",
                        "UnionUnlink",     "UnionWait",   "UnionKill",   "DSGetBufferInfoAndRevoke",
                        "DSAnnounceAndQueueBuffer"};
    // Only the three StackedInfo variants in the table offer these.
    const Names stackedInfo = {"DSGetBufferInfoStacked", "DSGetBufferPartInfoStacked"};
    // Exports a variant has unless its row names them as lacking.
    const Names others = {"GCInitLib",     "IFGetParentTL",        "DevGetParentIF",    "DSGetParentDev",
                          "DSQueueBuffer", "DSGetBufferChunkData", "GCReadPortStacked", "GCWritePortStacked"};
    const auto join = [](std::initializer_list<Names> lists) {
        Names all;
        for (const Names& list : lists)
            all.insert(all.end(), list.begin(), list.end());
        return all;
    };
    // Each row lists what its variant must not export. Names in the three lists above that a row
    // leaves out must be present, so a new vendor export has to be added to a list and to the rows
    // of the variants without it.
    const struct
    {
        const char* variant;
        Names lacking;
    } rows[] = {
        {"TestProducerU3V", join({gige, stackedInfo})},
        {"TestProducerGEV", stackedInfo},
        {"TestProducerGEVNoStream", stackedInfo},
        {"TestProducerNoInit", join({{"GCInitLib"}, gige, stackedInfo})},
        {"TestProducerNoParents",
         join({{"IFGetParentTL", "DevGetParentIF", "DSGetParentDev", "DSGetBufferChunkData"}, gige, stackedInfo})},
        {"TestProducerNoQueueBuffer", join({{"DSQueueBuffer"}, gige, stackedInfo})},
        {"TestProducerNoStackedPort", join({{"GCReadPortStacked", "GCWritePortStacked"}, gige, stackedInfo})},
        {"TestProducerStackedInfo", gige},
        {"TestProducerStackedInfoNotImplemented", gige},
        {"TestProducerStackedInfoScribbled", gige},
    };
    for (const auto& row : rows) {
        Producer p(row.variant);
        ASSERT_NE(p.lib, nullptr) << row.variant << ": " << dlerror();
        // Looks up 9 + 2 + 8 = 19 names for each variant and compares both ways: an unexpected
        // export fails as surely as a missing one. Loading is enough for this, so nothing is
        // initialised, which also lets the variant without GCInitLib take part.
        for (const std::string& name : join({gige, stackedInfo, others})) {
            const bool lacks = std::find(row.lacking.begin(), row.lacking.end(), name) != row.lacking.end();
            EXPECT_EQ(dlsym(p.lib, name.c_str()) == nullptr, lacks) << row.variant << " " << name;
        }
    }
}

TEST(TestProducer, ReportsItsTypeAndVersion)
{
    struct Case {
        const char* variant;
        const char* tlType;
        uint32_t minor;
    } cases[] = {{"TestProducerU3V", "U3V", 5}, {"TestProducerUSB3Minor4", "USB3", 4},
                 {"TestProducerLowercaseGev", "gev", 5}, {"TestProducerCSI2", "Custom", 5}};
    for (const Case& c : cases) {
        Producer p(c.variant);
        ASSERT_NE(p.lib, nullptr) << c.variant;
        ASSERT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
        // A second GCInitLib is refused but leaves the first in force: the GCGetInfo calls below
        // still succeed.
        EXPECT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_RESOURCE_IN_USE);
        char text[32] = {};
        size_t size = sizeof(text);
        INFO_DATATYPE type = 0;
        ASSERT_EQ(p.Fn<PGCGetInfo>("GCGetInfo")(TL_INFO_TLTYPE, &type, text, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(text, c.tlType);
        EXPECT_EQ(type, INFO_DATATYPE_STRING);
        uint32_t minor = 0;
        // The text query before may have changed size, so it is set to the capacity of the number
        // now asked for.
        size = sizeof(minor);
        ASSERT_EQ(p.Fn<PGCGetInfo>("GCGetInfo")(TL_INFO_GENTL_VER_MINOR, &type, &minor, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(minor, c.minor) << c.variant;
    }
    // The loop's copy was closed and unloaded at the end of its pass, so this one can be
    // initialised afresh. A producer of type "Custom" names its actual technology through
    // TL_INFO_CUSTOM_ID. The type pointer may be null when the caller does not want the type.
    Producer csi("TestProducerCSI2");
    ASSERT_EQ(csi.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
    char text[32] = {};
    size_t size = sizeof(text);
    ASSERT_EQ(csi.Fn<PGCGetInfo>("GCGetInfo")(TL_INFO_CUSTOM_ID, nullptr, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "CSI-2");
}

// Consumers' tests aim faulty information answers at one export, or at all of them.
TEST(TestProducer, InformationAnswersMisbehaveAsTold)
{
    Opened p("TestProducerU3V");
    // The hook takes an export's name (null for all), a command, fault flags joined with |, and a
    // count. A count of 0 keeps the faults until the next call of the hook, while 1 spends them on
    // one answer. Each call replaces the faults set before it, as the checks below depend on.
    const auto setFaults = p.Fn<testproducer::tSetInfoFaults>("TestProducerSetInfoFaults");
    ASSERT_NE(setFaults, nullptr);
    const auto deviceInfo = p.Fn<PIFGetDeviceInfo>("IFGetDeviceInfo");
    const auto tlInfo = p.Fn<PGCGetInfo>("GCGetInfo");
    char text[16];
    size_t size = sizeof text;
    INFO_DATATYPE type = 0;

    setFaults("IFGetDeviceInfo", testproducer::kInfoEveryCommand, testproducer::kInfoTextUnterminated, 0);
    ASSERT_EQ(deviceInfo(p.iface, "DEV_TP0001", DEVICE_INFO_ID, &type, text, &size), GC_ERR_SUCCESS);
    // The ID has 10 characters and the buffer 16, so 6 bytes of '#' follow and no terminator. The
    // string is therefore built with an explicit length; EXPECT_STREQ would read past the buffer.
    EXPECT_EQ(std::string(text, sizeof text), "DEV_TP0001######");
    EXPECT_EQ(size, sizeof text);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    // A text longer than the buffer is cut without an error.
    char shortText[4];
    size = sizeof shortText;
    ASSERT_EQ(deviceInfo(p.iface, "DEV_TP0001", DEVICE_INFO_ID, &type, shortText, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(std::string(shortText, sizeof shortText), "DEV_");
    // Other exports answer as usual.
    size = sizeof text;
    ASSERT_EQ(tlInfo(TL_INFO_TLTYPE, &type, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "U3V");
    // Three characters and the terminator.
    EXPECT_EQ(size, 4u);

    // Every export: sizes beyond the buffer, wrong types.
    setFaults(nullptr, testproducer::kInfoEveryCommand,
              testproducer::kInfoSizeOverstated | testproducer::kInfoTypeWrong, 0);
    size = sizeof text;
    ASSERT_EQ(tlInfo(TL_INFO_TLTYPE, &type, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "U3V");
    // The overstated size is the capacity plus 64, here 16 + 64 = 80, although the text itself is
    // intact.
    EXPECT_EQ(size, sizeof text + 64);
    EXPECT_EQ(type, INFO_DATATYPE_BUFFER);
    uint32_t minor = 0;
    size = sizeof minor;
    ASSERT_EQ(tlInfo(TL_INFO_GENTL_VER_MINOR, &type, &minor, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(minor, 5u);
    // The wrong type depends on the right one: a string is reported as a buffer, and this number
    // as a string.
    EXPECT_EQ(type, INFO_DATATYPE_STRING);

    setFaults("GCGetInfo", TL_INFO_VENDOR, testproducer::kInfoSizeHuge, 0);
    // With a null buffer the call only asks for the size, so there is no text to go with the huge
    // value.
    size = 0;
    ASSERT_EQ(tlInfo(TL_INFO_VENDOR, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, SIZE_MAX);
    // Another command, and the same one through TLGetInfo, answer as usual.
    size = 0;
    ASSERT_EQ(tlInfo(TL_INFO_TLTYPE, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 4u);
    size = 0;
    ASSERT_EQ(p.Fn<PTLGetInfo>("TLGetInfo")(p.tl, TL_INFO_VENDOR, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, sizeof "LorixTest");

    // Only the next answer names half the size it filled.
    setFaults("GCGetInfo", TL_INFO_TLTYPE, testproducer::kInfoSizeUnderstated, 1);
    // "U3V" fills 4 bytes. The first answer says 2 and, the count of 1 being used up, the second
    // says 4 again. The text is complete both times.
    for (const size_t expected : {2u, 4u}) {
        size = sizeof text;
        ASSERT_EQ(tlInfo(TL_INFO_TLTYPE, &type, text, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(text, "U3V");
        EXPECT_EQ(size, expected);
    }

    // No flags for every export and command brings back the usual answers.
    setFaults(nullptr, testproducer::kInfoEveryCommand, 0, 0);
    size = 0;
    ASSERT_EQ(tlInfo(TL_INFO_TLTYPE, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
}

TEST(TestProducer, ServesTheCameraDescriptionThreeWays)
{
    Opened p("TestProducerU3V");
    uint32_t count = 0;
    ASSERT_EQ(p.Fn<PIFGetNumDevices>("IFGetNumDevices")(p.iface, &count), GC_ERR_SUCCESS);
    ASSERT_EQ(count, 3u);

    // Each device serves its description in its own way: 0 as plain XML in its registers, 1 as a
    // ZIP archive there, 2 as a file on disk.
    PORT_HANDLE ports[3];
    for (uint32_t i = 0; i < 3; ++i) {
        DEV_HANDLE device = p.OpenDevice(i);
        ASSERT_EQ(p.Fn<PDevGetPort>("DevGetPort")(device, &ports[i]), GC_ERR_SUCCESS);
    }
    const std::string plain = p.Url(ports[0]), zipped = p.Url(ports[1]), file = p.Url(ports[2]);
    // rfind with position 0 can match only at the start, which makes it a prefix test. The address
    // and length after the name are left to ReadLocal.
    ASSERT_EQ(plain.rfind("local:TestCamera.xml;", 0), 0u) << plain;
    const std::vector<uint8_t> xml = ReadLocal(p, ports[0], plain);
    EXPECT_EQ(std::string(xml.begin(), xml.begin() + 5), "<?xml");
    ASSERT_EQ(zipped.rfind("local:TestCamera.zip;", 0), 0u) << zipped;
    const std::vector<uint8_t> zip = ReadLocal(p, ports[1], zipped);
    // A ZIP archive starts with these four bytes, the signature of its first local file header.
    EXPECT_EQ(std::string(zip.begin(), zip.begin() + 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(file, "file://" TP_DIR "/TestCamera.xml?SchemaVersion=1.1.0");

    // U3V has no control access without emulation: consumers fall back to exclusive.
    char id[64];
    size_t size = sizeof(id);
    ASSERT_EQ(p.Fn<PIFGetDeviceID>("IFGetDeviceID")(p.iface, 0, id, &size), GC_ERR_SUCCESS);
    // Device 0 is still open exclusively from the loop above, yet the answer expected is that
    // control access is not implemented, whoever holds the device.
    DEV_HANDLE again = nullptr;
    EXPECT_EQ(p.Fn<PIFOpenDevice>("IFOpenDevice")(p.iface, id, DEVICE_ACCESS_CONTROL, &again),
              GC_ERR_NOT_IMPLEMENTED);
}

TEST(TestProducer, FillsQueuedBuffersAndReportsThem)
{
    Opened p("TestProducerU3V");
    DEV_HANDLE device = p.OpenDevice(0);
    PORT_HANDLE port = nullptr;
    ASSERT_EQ(p.Fn<PDevGetPort>("DevGetPort")(device, &port), GC_ERR_SUCCESS);
    DS_HANDLE stream = nullptr;
    ASSERT_EQ(p.Fn<PDevOpenDataStream>("DevOpenDataStream")(device, "Stream0", &stream), GC_ERR_SUCCESS);

    size_t payload = 0, size = sizeof(payload);
    ASSERT_EQ(p.Fn<PDSGetInfo>("DSGetInfo")(stream, STREAM_INFO_PAYLOAD_SIZE, nullptr, &payload, &size),
              GC_ERR_SUCCESS);
    // 64 by 48 pixels of one byte each, 3072 bytes.
    ASSERT_EQ(payload, 64u * 48u);
    // The producer is given each element's data pointer and, as the user pointer, the element's
    // own address. The outer vector must therefore not grow or be reordered while the buffers are
    // announced.
    std::vector<std::vector<uint8_t>> memory(3, std::vector<uint8_t>(payload));
    for (auto& m : memory) {
        BUFFER_HANDLE buffer = nullptr;
        ASSERT_EQ(p.Fn<PDSAnnounceBuffer>("DSAnnounceBuffer")(stream, m.data(), m.size(), &m, &buffer),
                  GC_ERR_SUCCESS);
        ASSERT_EQ(p.Fn<PDSQueueBuffer>("DSQueueBuffer")(stream, buffer), GC_ERR_SUCCESS);
    }
    // Registered before acquisition starts, so that the event is there for the first frame.
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(p.Fn<PGCRegisterEvent>("GCRegisterEvent")(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
    // Frames need both sides started: the stream, here limited to 2 frames, and then the camera,
    // by the write to its port.
    ASSERT_EQ(p.Fn<PDSStartAcquisition>("DSStartAcquisition")(stream, ACQ_START_FLAGS_DEFAULT, 2), GC_ERR_SUCCESS);
    const uint32_t start = 1;
    size = 4;
    ASSERT_EQ(p.Fn<PGCWritePort>("GCWritePort")(port, 0x110, &start, &size), GC_ERR_SUCCESS);

    for (uint64_t frame = 1; frame <= 2; ++frame) {
        EVENT_NEW_BUFFER_DATA data{};
        size = sizeof(data);
        ASSERT_EQ(p.Fn<PEventGetData>("EventGetData")(event, &data, &size, 5000), GC_ERR_SUCCESS);
        // The user pointer leads straight back to the memory that was filled, so the test need not
        // assume in which order buffers are used.
        auto* m = static_cast<std::vector<uint8_t>*>(data.pUserPointer);
        // The pattern changes with the frame: byte 10 holds 11 in frame 1 and 12 in frame 2, so a
        // stale buffer would be noticed.
        EXPECT_EQ((*m)[10], static_cast<uint8_t>(frame + 10));
        uint8_t block[176];
        size = sizeof(block);
        ASSERT_EQ(p.Fn<PDSGetBufferInfo>("DSGetBufferInfo")(stream, data.BufferHandle, 1001, nullptr, block, &size),
                  GC_ERR_SUCCESS);
        // Copied with memcpy because a byte array need not be aligned for 64-bit reads. The
        // offsets are part of the layout the producer's block must keep: mask at 0, frame ID at
        // 40, width at 64, height at 72.
        uint64_t mask, frameId, width, height;
        std::memcpy(&mask, block, 8);
        std::memcpy(&frameId, block + 40, 8);
        std::memcpy(&width, block + 64, 8);
        std::memcpy(&height, block + 72, 8);
        // Only bits 0, 1, 2, 12 and 13 are required; others may be set as well.
        EXPECT_EQ(mask & 0x3007, 0x3007u);
        EXPECT_EQ(frameId, frame);
        EXPECT_EQ(width, 64u);
        EXPECT_EQ(height, 48u);
    }
    // Two frames were asked for: the third buffer stays queued.
    EVENT_NEW_BUFFER_DATA data{};
    size = sizeof(data);
    EXPECT_EQ(p.Fn<PEventGetData>("EventGetData")(event, &data, &size, 100), GC_ERR_TIMEOUT);
    EXPECT_EQ(p.Fn<PDSStopAcquisition>("DSStopAcquisition")(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

TEST(TestProducer, EventKillEndsABlockingWait)
{
    Opened p("TestProducerU3V");
    EVENT_HANDLE event = nullptr;
    // Nothing in this test posts this event, so the wait below can end only by a kill or by its
    // limit.
    ASSERT_EQ(p.Fn<PGCRegisterEvent>("GCRegisterEvent")(p.tl, 1000, &event), GC_ERR_SUCCESS);
    GC_ERROR waited = GC_ERR_SUCCESS;
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        uint32_t data;
        size_t size = sizeof(data);
        // Limited only so that a kill that does not work fails the test instead of hanging it.
        waited = p.Fn<PEventGetData>("EventGetData")(event, &data, &size, 120000);
        // Set after waited has been written, and waited is read only after the join, so the plain
        // variable needs no lock.
        returned = true;
    });
    ASSERT_NO_FATAL_FAILURE(
        KillUntilTheWaitEnds([&] { return p.Fn<PEventKill>("EventKill")(event); }, returned));
    waiter.join();
    // Tells a kill from the limit running out, which would not give GC_ERR_ABORT.
    EXPECT_EQ(waited, GC_ERR_ABORT);
}

TEST(TestProducer, ModulePortWritesPostVendorEvents)
{
    Opened p("TestProducerU3V");
    EVENT_HANDLE listChanged = nullptr, deviceChanged = nullptr;
    ASSERT_EQ(p.Fn<PGCRegisterEvent>("GCRegisterEvent")(p.tl, 1000, &listChanged), GC_ERR_SUCCESS);
    ASSERT_EQ(p.Fn<PGCRegisterEvent>("GCRegisterEvent")(p.iface, 1001, &deviceChanged), GC_ERR_SUCCESS);
    // One module accepts an event ID once only. The handle from the first registration is still
    // used below.
    EXPECT_EQ(p.Fn<PGCRegisterEvent>("GCRegisterEvent")(p.iface, 1001, &deviceChanged), GC_ERR_RESOURCE_IN_USE);

    const uint32_t whatAndData[2] = {1, 1};  // detected
    size_t size = sizeof(whatAndData);
    // Writing to 0x1000 of a module's port posts that module's vendor event. The interface takes
    // two words here, and the first comes back as command 1002 below.
    ASSERT_EQ(p.Fn<PGCWritePort>("GCWritePort")(p.iface, 0x1000, whatAndData, &size), GC_ERR_SUCCESS);
    uint8_t data[264];
    size = sizeof(data);
    ASSERT_EQ(p.Fn<PEventGetData>("EventGetData")(deviceChanged, data, &size, 1000), GC_ERR_SUCCESS);
    ASSERT_EQ(size, 264u);
    char id[256] = {};
    size_t idSize = sizeof(id);
    // The event data is passed back to the producer to be taken apart: command 1001 gives the
    // device ID, 1002 what happened to it.
    ASSERT_EQ(p.Fn<PEventGetDataInfo>("EventGetDataInfo")(deviceChanged, data, size, 1001, nullptr, id, &idSize),
              GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "DEV_TP0001");
    uint32_t what = 0;
    size_t whatSize = sizeof(what);
    ASSERT_EQ(p.Fn<PEventGetDataInfo>("EventGetDataInfo")(deviceChanged, data, size, 1002, nullptr, &what, &whatSize),
              GC_ERR_SUCCESS);
    EXPECT_EQ(what, 1u);

    const uint32_t one = 1;
    size = sizeof(one);
    ASSERT_EQ(p.Fn<PGCWritePort>("GCWritePort")(p.tl, 0x1000, &one, &size), GC_ERR_SUCCESS);
    uint32_t trigger = 0;
    size = sizeof(trigger);
    EXPECT_EQ(p.Fn<PEventGetData>("EventGetData")(listChanged, &trigger, &size, 1000), GC_ERR_SUCCESS);
}

TEST(TestProducer, GigEVariantOffersUnionsAndCombinedCalls)
{
    Opened p("TestProducerGEV");
    using PUnionCreate = GC_ERROR (*)(void**);
    using PUnionLinkup = GC_ERROR (*)(void*, EVENT_HANDLE);
    using PUnionWait = GC_ERROR (*)(void*, EVENT_HANDLE*, uint32_t);
    using PUnionKill = GC_ERROR (*)(void*);
    using PUnionDelete = GC_ERROR (*)(void*);
    void* u = nullptr;
    ASSERT_EQ(p.Fn<PUnionCreate>("UnionCreate")(&u), GC_ERR_SUCCESS);
    EVENT_HANDLE a = nullptr, b = nullptr;
    ASSERT_EQ(p.Fn<PGCRegisterEvent>("GCRegisterEvent")(p.tl, 1000, &a), GC_ERR_SUCCESS);
    ASSERT_EQ(p.Fn<PGCRegisterEvent>("GCRegisterEvent")(p.iface, 1001, &b), GC_ERR_SUCCESS);
    ASSERT_EQ(p.Fn<PUnionLinkup>("UnionLinkup")(u, a), GC_ERR_SUCCESS);
    ASSERT_EQ(p.Fn<PUnionLinkup>("UnionLinkup")(u, b), GC_ERR_SUCCESS);
    EVENT_HANDLE ready = nullptr;
    // A time-out of 0 only looks, and finding nothing is GC_ERR_NO_DATA, not a time-out.
    EXPECT_EQ(p.Fn<PUnionWait>("UnionWait")(u, &ready, 0), GC_ERR_NO_DATA);

    const uint32_t one = 1;
    size_t size = sizeof(one);
    ASSERT_EQ(p.Fn<PGCWritePort>("GCWritePort")(p.iface, 0x1000, &one, &size), GC_ERR_SUCCESS);
    // -1 becomes 0xFFFFFFFF, a wait without limit. It returns at once because the write above has
    // already posted b's event.
    ASSERT_EQ(p.Fn<PUnionWait>("UnionWait")(u, &ready, -1), GC_ERR_SUCCESS);
    EXPECT_EQ(ready, b);

    GC_ERROR waited = GC_ERR_SUCCESS;
    // UnionWait reports an event but leaves its data in place. Without this flush the wait below
    // would succeed at once instead of blocking until the kill.
    ASSERT_EQ(p.Fn<PEventFlush>("EventFlush")(b), GC_ERR_SUCCESS);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        waited = p.Fn<PUnionWait>("UnionWait")(u, &ready, 120000);
        returned = true;
    });
    ASSERT_NO_FATAL_FAILURE(KillUntilTheWaitEnds([&] { return p.Fn<PUnionKill>("UnionKill")(u); }, returned));
    waiter.join();
    EXPECT_EQ(waited, GC_ERR_ABORT);
    // Only after the join, as the waiting thread looks the union up again on each pass.
    EXPECT_EQ(p.Fn<PUnionDelete>("UnionDelete")(u), GC_ERR_SUCCESS);

    DEV_HANDLE device = p.OpenDevice(0);
    DS_HANDLE stream = nullptr;
    ASSERT_EQ(p.Fn<PDevOpenDataStream>("DevOpenDataStream")(device, "Stream0", &stream), GC_ERR_SUCCESS);
    // Announced but never queued, so the combined call can revoke it on its first attempt.
    std::vector<uint8_t> memory(64);
    BUFFER_HANDLE buffer = nullptr;
    ASSERT_EQ(p.Fn<PDSAnnounceBuffer>("DSAnnounceBuffer")(stream, memory.data(), memory.size(), nullptr, &buffer),
              GC_ERR_SUCCESS);
    using PInfoAndRevoke = GC_ERROR (*)(DS_HANDLE, BUFFER_HANDLE, void*);
    uint8_t block[176];
    ASSERT_EQ(p.Fn<PInfoAndRevoke>("DSGetBufferInfoAndRevoke")(stream, buffer, block), GC_ERR_SUCCESS);
    uint64_t size64 = 0;
    // The buffer's size is at offset 16 of the block.
    std::memcpy(&size64, block + 16, 8);
    EXPECT_EQ(size64, 64u);
    uint64_t announced = 0;
    size = sizeof(announced);
    ASSERT_EQ(p.Fn<PDSGetInfo>("DSGetInfo")(stream, STREAM_INFO_NUM_ANNOUNCED, nullptr, &announced, &size),
              GC_ERR_SUCCESS);
    // Shows that the buffer was really revoked and not merely described.
    EXPECT_EQ(announced, 0u);
}

}  // namespace
