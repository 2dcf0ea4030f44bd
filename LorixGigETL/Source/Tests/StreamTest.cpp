// The data stream module over an in-process device: its port URL and
// information, the description document, low and live registers, stream
// information, and the statistics snapshot read from many threads at once.
#include "ResultCodes.h"
#include "Stream.h"
#include "StreamDescription.h"
#include "StubStreamDevice.h"

#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace gige;

namespace {

using RegisterDevice = gige::test::StubStreamDevice;

class StreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        int32_t code = -1;
        stream = cStream::New("Stream0", &device, 0x7F000001, 0, nullptr, 0, &code);
        ASSERT_NE(stream, nullptr) << code;
        ASSERT_EQ(stream->StartAgent(), 0);
    }
    void TearDown() override
    {
        if (stream)
            stream->Release();
    }
    llk::cAutoreleasePool pool;
    RegisterDevice device;
    cStream* stream = nullptr;
};

TEST_F(StreamTest, PortUrlAndDocument)
{
    size_t size = 0;
    ASSERT_EQ(stream->GetPortURL(0, nullptr, &size), 0);
    EXPECT_EQ(size, 46u);
    std::vector<char> url(size, 'x');
    ASSERT_EQ(stream->GetPortURL(0, url.data(), &size), 0);
    char expected[64];
    std::snprintf(expected, sizeof expected, "local:StreamPort_1.9.2.xml;     138;%X",
                  unsigned(StreamDescriptionLength()));
    EXPECT_STREQ(url.data(), expected);
    EXPECT_EQ(url.back(), 0);
    size = 45;
    EXPECT_EQ(stream->GetPortURL(0, url.data(), &size), GC_ERR_INVALID_PARAMETER);

    std::vector<char> document(StreamDescriptionLength() + 1, 0);
    size = StreamDescriptionLength();
    ASSERT_EQ(stream->ReadPort(0, kStreamDescriptionAddress, document.data(), &size), 0);
    EXPECT_EQ(std::string(document.data(), 5), "<?xml");
    EXPECT_NE(std::string(document.data()).find("<IntReg Name=\"RegGVSPPacketSize\">"), std::string::npos);
    char id[8] = {};
    size = 7;
    ASSERT_EQ(stream->ReadPort(0, 0x38, id, &size), 0);
    EXPECT_STREQ(id, "Stream0");
    uint32_t value = 0;
    size = 4;
    EXPECT_EQ(stream->ReadPort(0, 0x200000, &value, &size), kAddressOutOfRange);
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
    size = 1;
    EXPECT_EQ(stream->GetInfo(STREAM_INFO_BUF_ALIGNMENT, nullptr, &alignment, &size), GC_ERR_INVALID_PARAMETER);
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
                std::memset(block, 0xFF, sizeof block);
                size_t size = sizeof block;
                EXPECT_EQ(stream->ReadPort(0, 0x00, block, &size), 0);
                EXPECT_EQ(block[0], 0u);
                uint8_t unavailable[8];
                size = sizeof unavailable;
                EXPECT_EQ(stream->ReadPort(0, 0xA0, unavailable, &size), kAddressOutOfRange);
                uint32_t delivered = 1;
                size = 4;
                EXPECT_EQ(stream->ReadPort(0, 0x00, &delivered, &size), 0);
                EXPECT_EQ(delivered, 0u);
            }
        });
    for (auto& r : readers)
        r.join();
}

// The statistics registers take precedence over the stream ID, which ends
// at 0x9F: packets unavailable (0xA0) reads its counter whatever the ID, and
// the ID register shows at most 103 characters and its zero.
TEST(StreamPort, StatisticsRegistersAreNotShadowedByALongStreamId)
{
    llk::cAutoreleasePool pool;
    RegisterDevice device;
    const std::string id(200, 'A');
    int32_t code = -1;
    cStream* stream = cStream::New(id.c_str(), &device, 0x7F000001, 0, nullptr, 0, &code);
    ASSERT_NE(stream, nullptr) << code;
    ASSERT_EQ(stream->StartAgent(), 0);
    tStreamStatisticsSnapshot snapshot{};
    snapshot.packetUnavailable = 0x5A5A5A5A;
    ASSERT_EQ(stream->Statistics(&snapshot), 0);
    for (const uint64_t address : {0xA0u, 0xA8u, 0xACu}) {
        uint32_t value = 0x41414141;
        size_t size = 4;
        ASSERT_EQ(stream->ReadPort(0, address, &value, &size), 0) << std::hex << address;
        EXPECT_EQ(value, address == 0xA0 ? snapshot.packetUnavailable : 0u) << std::hex << address;
    }
    std::vector<char> text(0x68, 'x');
    size_t size = text.size();
    ASSERT_EQ(stream->ReadPort(0, 0x38, text.data(), &size), 0);
    EXPECT_EQ(std::string(text.data()), id.substr(0, 0x67));
    stream->Release();
}

} // namespace
