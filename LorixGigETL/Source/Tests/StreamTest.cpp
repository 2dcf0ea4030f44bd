// The data stream module over an in-process device: its port URL and
// information, the description document, low and live registers, stream
// information, and the statistics snapshot read from many threads at once.
#include "ResultCodes.h"
#include "Stream.h"
#include "StreamDescription.h"
#include "StubStreamDevice.h"

#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <llk/XMLBundle.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace gige;

namespace {

using RegisterDevice = gige::test::StubStreamDevice;

// Exercises a stream and its agent against a stub device held in the same process, comparing
// register reads, information queries and the writes that reach the device with fixed
// expectations. The fixture opens one stream with no settings bundle and starts its agent before
// each test body. The tests outside the fixture build their own objects, because they vary the
// settings, the access mode, the device's write result or the stream ID. Settings are followed
// from the bundle through ReadStreamSettings, then through opening a stream, and finally into an
// agent created directly. The device must outlive the stream or agent that was given its address.
class StreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts at a value other than 0, and is printed when creation returns null, so the
        // failure message carries the code.
        int32_t code = -1;
        stream = cStream::New("Stream0", &device, 0x7F000001, 0, nullptr, 0, &code);
        ASSERT_NE(stream, nullptr) << code;
        // A fatal failure here skips the test body, so a body can rely on a stream whose agent has
        // started.
        ASSERT_EQ(stream->StartAgent(), 0);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp failed, and then the pointer may still be null.
        if (stream)
            stream->Release();
    }
    // Members are destroyed in reverse order, so the pool outlives the device. The stream is a
    // plain pointer and is released in TearDown, while both still exist.
    llk::cAutoreleasePool pool;
    RegisterDevice device;
    cStream* stream = nullptr;
};

TEST_F(StreamTest, PortUrlAndDocument)
{
    size_t size = 0;
    // A null buffer asks only for the size needed; the second call then fills a buffer of exactly
    // that size.
    ASSERT_EQ(stream->GetPortURL(0, nullptr, &size), 0);
    EXPECT_EQ(size, 46u);
    // Filled with 'x' so that a zero in the last byte must have been written by the call. The text
    // is 36 characters plus the hexadecimal length, at most 8 digits here, so it ends before the
    // last of the 46 bytes.
    std::vector<char> url(size, 'x');
    ASSERT_EQ(stream->GetPortURL(0, url.data(), &size), 0);
    char expected[64];
    std::snprintf(expected, sizeof expected, "local:StreamPort_1.9.2.xml;     138;%X",
                  unsigned(StreamDescriptionLength()));
    EXPECT_STREQ(url.data(), expected);
    EXPECT_EQ(url.back(), 0);
    // One byte less than the reported size is refused outright; the URL is not cut short.
    size = 45;
    EXPECT_EQ(stream->GetPortURL(0, url.data(), &size), GC_ERR_INVALID_PARAMETER);

    // One zero byte more than the document, so that it can be searched as a C string after the
    // read.
    std::vector<char> document(StreamDescriptionLength() + 1, 0);
    size = StreamDescriptionLength();
    ASSERT_EQ(stream->ReadPort(0, kStreamDescriptionAddress, document.data(), &size), 0);
    EXPECT_EQ(std::string(document.data(), 5), "<?xml");
    EXPECT_NE(std::string(document.data()).find("<IntReg Name=\"RegGVSPPacketSize\">"), std::string::npos);
    // The read takes just the 7 characters of the ID; the eighth byte keeps its initial zero and
    // ends the string.
    char id[8] = {};
    size = 7;
    ASSERT_EQ(stream->ReadPort(0, 0x38, id, &size), 0);
    EXPECT_STREQ(id, "Stream0");
    uint32_t value = 0;
    size = 4;
    EXPECT_EQ(stream->ReadPort(0, 0x200000, &value, &size), kAddressOutOfRange);
    // Address 0x00 can be read, as the statistics test does, but a write to it gets the same code
    // as an address outside the port.
    EXPECT_EQ(stream->WritePort(0, 0x00, &value, &size), kAddressOutOfRange);
}

TEST_F(StreamTest, LiveRegistersAndLimits)
{
    // The camera's out-of-range packet size is bounded.
    uint32_t packetSize = 0;
    size_t size = 4;
    ASSERT_EQ(stream->ReadPort(0, 0xF0000064, &packetSize, &size), 0);
    EXPECT_EQ(packetSize, 16384u);
    struct Case {
        uint64_t address;
        uint32_t value;
        int32_t result;
    };
    const Case cases[] = {
        {0xF0000064, 499, GC_ERR_INVALID_PARAMETER}, {0xF0000064, 16385, GC_ERR_INVALID_PARAMETER},
        {0xF0000064, 9000, 0},                       {0xF0000028, 7, GC_ERR_INVALID_PARAMETER},
        {0xF0000010, 5001, GC_ERR_INVALID_PARAMETER}, {0xF0000074, 0x0A000001, GC_ERR_INVALID_PARAMETER},
        {0xF0000000, 1, GC_ERR_ACCESS_DENIED},       {0xF0000014, 0, GC_ERR_INVALID_PARAMETER},
    };
    // The size is set again before each call because it is passed by pointer. Values just outside
    // the packet size limits, 499 and 16385, are refused before 9000 is accepted, and the read
    // after the loop must then give 9000.
    for (const Case& c : cases) {
        uint32_t v = c.value;
        size = 4;
        EXPECT_EQ(stream->WritePort(0, c.address, &v, &size), c.result) << std::hex << c.address;
    }
    size = 4;
    ASSERT_EQ(stream->ReadPort(0, 0xF0000064, &packetSize, &size), 0);
    EXPECT_EQ(packetSize, 9000u);
    size_t alignment = 0;
    size = sizeof alignment;
    ASSERT_EQ(stream->GetInfo(STREAM_INFO_BUF_ALIGNMENT, nullptr, &alignment, &size), 0);
    EXPECT_EQ(alignment, 4u);
    // One byte cannot hold the size_t value. This command answers with an invalid parameter, where
    // most others in the information test report a buffer that is too small.
    size = 1;
    EXPECT_EQ(stream->GetInfo(STREAM_INFO_BUF_ALIGNMENT, nullptr, &alignment, &size), GC_ERR_INVALID_PARAMETER);
    // No buffer has been announced in this fixture, so starting is refused with the invalid buffer
    // code.
    EXPECT_EQ(stream->StartAcquisition(~uint64_t(0)), GC_ERR_INVALID_BUFFER);
}

// Many API threads read the statistics registers at once; the snapshot is
// refreshed and copied under its lock (checked by the thread sanitizer).
TEST_F(StreamTest, StatisticsSnapshotIsSharedSafely)
{
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([this] {
            llk::cAutoreleasePool threadPool;
            for (int i = 0; i < 100; ++i) {
                // The counters, rates and elapsed time read as one block, as
                // adjacent registers of every own port do; a read that runs on
                // into the unserved stretch after 0xA0 fails.
                uint8_t block[0x38];
                // The counters are expected to be 0, so the block starts as 0xFF; a read that
                // reported success without writing would show in the first byte.
                std::memset(block, 0xFF, sizeof block);
                size_t size = sizeof block;
                EXPECT_EQ(stream->ReadPort(0, 0x00, block, &size), 0);
                EXPECT_EQ(block[0], 0u);
                uint8_t unavailable[8];
                // Eight bytes from 0xA0 run to 0xA7 and must fail as a whole, although a four-byte
                // read at 0xA0 succeeds in the long ID test.
                size = sizeof unavailable;
                EXPECT_EQ(stream->ReadPort(0, 0xA0, unavailable, &size), kAddressOutOfRange);
                uint32_t delivered = 1;
                size = 4;
                EXPECT_EQ(stream->ReadPort(0, 0x00, &delivered, &size), 0);
                EXPECT_EQ(delivered, 0u);
            }
        });
    // All readers must end before TearDown releases the stream they use, and destroying a
    // std::thread that is still joinable would terminate the program.
    for (auto& r : readers)
        r.join();
}

// A live register of a stream (32 bits).
uint32_t LiveRegister(cStream* stream, uint64_t address)
{
    // A recognizable start value, returned if the read fails without storing anything. The check
    // is EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
    uint32_t value = 0xDEADBEEF;
    size_t size = 4;
    EXPECT_EQ(stream->ReadPort(0, address, &value, &size), 0) << std::hex << address;
    return value;
}

constexpr uint64_t kRegGVSPBurstSize = 0xF0000014;
constexpr uint64_t kRegGVSPPacketSize = 0xF0000064;

// Every key of the settings is taken only inside its limits; outside them,
// or absent, the default stays. The packet size comes only from
// Settings/DefaultPacketSize.
TEST(StreamSettings, EachKeyIsAppliedOnlyWithinItsLimits)
{
    llk::cAutoreleasePool pool;
    using Field = std::function<uint32_t(const tStreamAgentSettings&)>;
    // The table below holds references to these accessors, so they are named locals that live as
    // long as it does.
    const Field timeout = [](const tStreamAgentSettings& s) { return s.engine.timeoutMs; };
    const Field receiveBuffer = [](const tStreamAgentSettings& s) { return s.hostReceiveBufferSize; };
    const Field burst = [](const tStreamAgentSettings& s) { return s.burstSize; };
    const Field lookBack = [](const tStreamAgentSettings& s) { return s.engine.maxLookBack; };
    const Field requests = [](const tStreamAgentSettings& s) { return s.engine.maxRequests; };
    const Field missing = [](const tStreamAgentSettings& s) { return s.engine.missingSize; };
    const Field tilting = [](const tStreamAgentSettings& s) { return s.engine.tiltingSize; };
    const Field maxWait = [](const tStreamAgentSettings& s) { return s.engine.maxWaitSize; };
    const Field packet = [](const tStreamAgentSettings& s) { return s.packetSize; };
    const struct
    {
        const char* key;
        const Field& field;
        // Pairs sit on both sides of a limit: for GVSPMaxWaitSize, 7 leaves the default, 8 and
        // 1024 are taken, and 1025 leaves the default again.
        std::vector<std::pair<uint32_t, bool>> values; // value, applied
    } keys[] = {
        {"Settings/DataStream/GVSPTimeout", timeout, {{0, true}, {5000, true}, {5001, false}}},
        {"Settings/DataStream/GVSPHostReceiveBufferSize", receiveBuffer, {{65535, false}, {65536, true}}},
        {"Settings/DataStream/GVSPBurstSize", burst, {{0, false}, {2, true}, {256, true}, {257, false}}},
        {"Settings/DataStream/GVSPMaxLookBack", lookBack, {{0, true}, {1024, true}, {1025, false}}},
        {"Settings/DataStream/GVSPMaxRequests", requests, {{512, true}, {513, false}}},
        {"Settings/DataStream/GVSPMissingSize", missing, {{1024, true}, {1025, false}}},
        {"Settings/DataStream/GVSPTiltingSize", tilting, {{1024, true}, {1025, false}}},
        {"Settings/DataStream/GVSPMaxWaitSize",
         maxWait,
         {{7, false}, {8, true}, {1024, true}, {1025, false}}},
        {"Settings/DefaultPacketSize", packet, {{499, false}, {500, true}, {16384, true}, {16385, false}}},
        {"Settings/DataStream/GVSPPacketSize", packet, {{9000, false}}},
    };
    // A null bundle yields the defaults, which are the expected result for each refused value.
    const tStreamAgentSettings defaults = ReadStreamSettings(nullptr);
    for (const auto& k : keys) {
        for (const auto& [value, applied] : k.values) {
            SCOPED_TRACE(std::string(k.key) + " = " + std::to_string(value));
            // A new bundle for each value holds just the one key, so an earlier value cannot
            // affect the result.
            llk::cXMLBundle* bundle = llk::cXMLBundle::NewEmpty(nullptr);
            ASSERT_NE(bundle, nullptr);
            ASSERT_TRUE(bundle->SetUInt32(k.key, value));
            // A new row must avoid the default of its field. The burst size defaults to 1, for
            // example, so its lowest accepted value tried here is 2 and not 1.
            ASSERT_NE(value, k.field(defaults)) << "a value equal to the default shows nothing";
            EXPECT_EQ(k.field(ReadStreamSettings(bundle)), applied ? value : k.field(defaults));
        }
    }
}

// The default packet size is written to the camera at open (with the
// do-not-fragment bit) only within 500..16384, never on a read-only stream,
// and kept only when the camera took it; otherwise the camera's own size
// (bounded to 16384) stays. A burst size outside 1..256 leaves the default.
TEST(StreamSettings, OpenAppliesThePacketAndBurstSizesWithinTheirLimits)
{
    const struct
    {
        uint32_t packetSize, burstSize;
        int32_t accessMode, writeResult;
        // Tells whether a write reached the device, not whether it succeeded: the GC_ERR_IO case
        // is written, yet the packet size stays 16384.
        bool written;
        uint32_t packetAfter, burstAfter;
    } cases[] = {
        {9000, 256, 0, 0, true, 9000, 256},      {499, 0, 0, 0, false, 16384, 1},
        {16385, 257, 0, 0, false, 16384, 1},     {500, 1, 0, 0, true, 500, 1},
        {9000, 2, 0, GC_ERR_IO, true, 16384, 2}, {9000, 2, 2, 0, false, 16384, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("packet size " + std::to_string(c.packetSize) + ", burst size " +
                     std::to_string(c.burstSize) + ", access " + std::to_string(c.accessMode) + ", write " +
                     std::to_string(c.writeResult));
        llk::cAutoreleasePool pool;
        llk::cXMLBundle* bundle = llk::cXMLBundle::NewEmpty(nullptr);
        ASSERT_NE(bundle, nullptr);
        ASSERT_TRUE(bundle->SetUInt32("Settings/DefaultPacketSize", c.packetSize));
        ASSERT_TRUE(bundle->SetUInt32("Settings/DataStream/GVSPBurstSize", c.burstSize));
        RegisterDevice device;
        // Set before the stream is created, since the packet size is written while the stream
        // opens and its agent starts.
        device.writeResult = c.writeResult;
        int32_t code = -1;
        cStream* stream = cStream::New("Stream0", &device, 0x7F000001, c.accessMode, bundle, 0, &code);
        ASSERT_NE(stream, nullptr) << code;
        ASSERT_EQ(stream->StartAgent(), 0);
        const auto writes = device.Writes();
        const std::pair<uint32_t, uint32_t> packetWrite{kRegStreamPacketSize,
                                                        c.packetSize | kPacketSizeDoNotFragment};
        // Compares the whole list, so a second write or one to another register fails too. For
        // 9000 the one entry is the packet size register with 9000 and the do-not-fragment bit
        // combined.
        EXPECT_EQ(writes, c.written ? decltype(writes){packetWrite} : decltype(writes){});
        EXPECT_EQ(LiveRegister(stream, kRegGVSPPacketSize), c.packetAfter);
        EXPECT_EQ(LiveRegister(stream, kRegGVSPBurstSize), c.burstAfter);
        // Released inside the loop, before this round's device goes out of scope.
        stream->Release();
    }
}

// The stream agent applies the settings it is given at creation within
// their limits too, whoever gives them: a burst size is bounded to 1..256, a
// packet size outside 500..16384 is not written to the camera.
TEST(StreamSettings, TheAgentKeepsTheSettingsItIsGivenWithinTheirLimits)
{
    const struct
    {
        // The agent moves a burst size to the nearest limit, so 300 becomes 256.
        // ReadStreamSettings instead drops a value outside the limits: 257 in a bundle ends as the
        // default 1.
        uint32_t burstGiven, burstKept, packetGiven;
        bool packetWritten;
    } cases[] = {{0, 1, 499, false}, {300, 256, 16385, false}, {7, 7, 9000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.burstGiven);
        llk::cAutoreleasePool pool;
        RegisterDevice device;
        tStreamAgentSettings settings;
        settings.burstSize = c.burstGiven;
        settings.packetSize = c.packetGiven;
        int32_t code = -1;
        auto agent = llk::gige::Ref<cStreamAgent>::Adopt(
            cStreamAgent::New(0x7F000001, 0, &device, settings, 0, &code));
        ASSERT_TRUE(agent) << code;
        ASSERT_EQ(agent->Start(), 0u);
        // The start is waited for before any request is sent, so the registers are read from an
        // agent that has finished starting.
        ASSERT_EQ(agent->WaitStarted(0), 0);
        uint32_t values[2] = {};
        // Each entry points at its own slot in values, so one call fills both; done must then
        // count 2 entries.
        PORT_REGISTER_STACK_ENTRY entries[2] = {{kRegGVSPBurstSize, &values[0], 4},
                                                {kRegGVSPPacketSize, &values[1], 4}};
        tStreamRegisterRequest request{entries, 2, 0};
        EXPECT_EQ(agent->Call(kStreamReadRegisters, 0, &request), 0);
        EXPECT_EQ(request.done, 2u);
        EXPECT_EQ(values[0], c.burstKept);
        // When the given size is not written, the camera's own size remains, bounded to 16384.
        EXPECT_EQ(values[1], c.packetWritten ? c.packetGiven : 16384u);
        EXPECT_EQ(device.Writes().size(), c.packetWritten ? 1u : 0u);
        // The agent is joined only if it accepted the stop request.
        if (agent->RequestStop() == 0)
            agent->Join(0);
    }
}

// DSGetInfo on a stream without buffers: each command's type, size and
// value; a buffer too small and the commands the stream does not answer.
TEST_F(StreamTest, StreamInformationAnswers)
{
    struct Case
    {
        STREAM_INFO_CMD command;
        INFO_DATATYPE type;
        std::vector<uint8_t> value;
        // The code expected when the buffer is one byte short; it differs between commands.
        int32_t tooSmall;
    };
    // Takes the bytes of the value as they lie in memory, so the expected size and byte order
    // follow the platform, as for size_t.
    const auto bytes = [](const auto& v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        return std::vector<uint8_t>(p, p + sizeof v);
    };
    // Counts the closing zero, because the reported string size includes it: "GEV" takes 4 bytes.
    const auto text = [](const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t) + 1); };
    const Case cases[] = {
        {STREAM_INFO_ID, INFO_DATATYPE_STRING, text("Stream0"), GC_ERR_BUFFER_TOO_SMALL},
        {STREAM_INFO_NUM_DELIVERED, INFO_DATATYPE_UINT64, bytes(uint64_t(0)), GC_ERR_BUFFER_TOO_SMALL},
        {STREAM_INFO_NUM_UNDERRUN, INFO_DATATYPE_UINT64, bytes(uint64_t(0)), GC_ERR_BUFFER_TOO_SMALL},
        {STREAM_INFO_NUM_ANNOUNCED, INFO_DATATYPE_SIZET, bytes(size_t(0)), GC_ERR_BUFFER_TOO_SMALL},
        {STREAM_INFO_NUM_QUEUED, INFO_DATATYPE_SIZET, bytes(size_t(0)), GC_ERR_BUFFER_TOO_SMALL},
        {STREAM_INFO_NUM_AWAIT_DELIVERY, INFO_DATATYPE_SIZET, bytes(size_t(0)), GC_ERR_BUFFER_TOO_SMALL},
        {STREAM_INFO_NUM_STARTED, INFO_DATATYPE_UINT64, bytes(uint64_t(0)), GC_ERR_BUFFER_TOO_SMALL},
        {STREAM_INFO_PAYLOAD_SIZE, INFO_DATATYPE_SIZET, bytes(size_t(0)), GC_ERR_BUFFER_TOO_SMALL},
        {STREAM_INFO_IS_GRABBING, INFO_DATATYPE_BOOL8, bytes(uint8_t(0)), GC_ERR_BUFFER_TOO_SMALL},
        {STREAM_INFO_DEFINES_PAYLOADSIZE, INFO_DATATYPE_BOOL8, bytes(uint8_t(0)), GC_ERR_BUFFER_TOO_SMALL},
        {STREAM_INFO_TLTYPE, INFO_DATATYPE_STRING, text("GEV"), GC_ERR_BUFFER_TOO_SMALL},
        {STREAM_INFO_BUF_ANNOUNCE_MIN, INFO_DATATYPE_SIZET, bytes(size_t(1)), GC_ERR_INVALID_PARAMETER},
        {STREAM_INFO_BUF_ALIGNMENT, INFO_DATATYPE_SIZET, bytes(size_t(4)), GC_ERR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t size = 0;
        ASSERT_EQ(stream->GetInfo(c.command, &type, nullptr, &size), 0);
        EXPECT_EQ(size, c.value.size());
        EXPECT_EQ(type, c.type);
        // Four spare bytes check that the size is lowered to what was written, and the 0xEE
        // filling shows that expected zeros were really stored.
        std::vector<uint8_t> out(c.value.size() + 4, 0xEE);
        size = out.size();
        ASSERT_EQ(stream->GetInfo(c.command, &type, out.data(), &size), 0);
        EXPECT_EQ(size, c.value.size());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.value.size()), c.value);
        // For the one-byte values this gives size 0 with a buffer that is not null, which must be
        // an error and not a size query.
        size = c.value.size() - 1;
        EXPECT_EQ(stream->GetInfo(c.command, &type, out.data(), &size), c.tooSmall);
    }
    INFO_DATATYPE type;
    size_t size = 64;
    uint8_t out[64];
    EXPECT_EQ(stream->GetInfo(STREAM_INFO_NUM_CHUNKS_MAX, &type, out, &size), GC_ERR_NOT_IMPLEMENTED);
    for (const int32_t unknown : {14, 1000}) {
        size = sizeof out;
        // Only the mapped code is checked for unknown commands, whereas the command above must
        // return GC_ERR_NOT_IMPLEMENTED directly.
        EXPECT_EQ(MapResult(stream->GetInfo(STREAM_INFO_CMD(unknown), &type, out, &size)),
                  GC_ERR_NOT_IMPLEMENTED)
            << unknown;
    }
}

// The statistics registers take precedence over the stream ID, which ends
// at 0x9F: packets unavailable (0xA0) reads its counter whatever the ID, and
// the ID register shows at most 103 characters and its zero.
TEST(StreamPort, StatisticsRegistersAreNotShadowedByALongStreamId)
{
    llk::cAutoreleasePool pool;
    RegisterDevice device;
    // Long enough to matter: 200 characters from 0x38 would reach 0xFF and cover the three
    // statistics registers read below.
    const std::string id(200, 'A');
    int32_t code = -1;
    cStream* stream = cStream::New(id.c_str(), &device, 0x7F000001, 0, nullptr, 0, &code);
    ASSERT_NE(stream, nullptr) << code;
    ASSERT_EQ(stream->StartAgent(), 0);
    // No packets here: the counter is 0, and a register the ID shadowed would
    // read the ID's bytes (the counting is a stream test bed's).
    tStreamStatisticsSnapshot snapshot{};
    ASSERT_EQ(stream->Statistics(&snapshot), 0);
    for (const uint64_t address : {0xA0u, 0xA8u, 0xACu}) {
        // Four 'A' characters, so a register hidden by the ID and a read that stored nothing both
        // give the same wrong value.
        uint32_t value = 0x41414141;
        size_t size = 4;
        ASSERT_EQ(stream->ReadPort(0, address, &value, &size), 0) << std::hex << address;
        EXPECT_EQ(value, address == 0xA0 ? snapshot.packetUnavailable : 0u) << std::hex << address;
    }
    // 0x68 bytes from 0x38 end at 0x9F, just before the counter at 0xA0. The read fills the whole
    // field, so the closing zero must come from the stream and not from the 'x' filling.
    std::vector<char> text(0x68, 'x');
    size_t size = text.size();
    ASSERT_EQ(stream->ReadPort(0, 0x38, text.data(), &size), 0);
    EXPECT_EQ(std::string(text.data()), id.substr(0, 0x67));
    stream->Release();
}

} // namespace
