// The combined buffer calls: one vendor call where the producer has it, the standard pair
// otherwise.
#include "CoreFixture.h"
#include "Producer.h"

#include <cstring>

namespace lrx::test {
namespace {

// BufferCallsTest writes 1 to this register through the device's port, and only after
// DSStartAcquisition, so the stream is already running when the camera starts to send.
constexpr uint64_t kAcquisitionStartRegister = 0x110;

// The parameter is the name of a test producer, which ProducerPath turns into a path, so each test
// body runs once for each name given at the end.
class BufferCallsTest : public CoreTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(BufferCallsTest, AnnounceQueueThenReadInformationAndRevoke)
{
    cProducer* producer = cProducer::Create(ProducerPath(GetParam()).c_str());
    ASSERT_NE(producer, nullptr);
    char id[64];
    // The size is an in-out argument: it goes in as the room available and comes back as the
    // length written. It is therefore set again before each call that reuses it.
    size_t size = sizeof(id);
    IF_HANDLE iface = nullptr;
    DEV_HANDLE device = nullptr;
    PORT_HANDLE port = nullptr;
    DS_HANDLE stream = nullptr;
    ASSERT_TRUE(producer->TLGetInterfaceID(0, id, &size));
    ASSERT_TRUE(producer->TLOpenInterface(id, &iface));
    size = sizeof(id);
    ASSERT_TRUE(producer->IFGetDeviceID(iface, 0, id, &size));
    ASSERT_TRUE(producer->IFOpenDevice(iface, id, DEVICE_ACCESS_EXCLUSIVE, &device));
    ASSERT_TRUE(producer->DevGetPort(device, &port));
    ASSERT_TRUE(producer->DevOpenDataStream(device, "Stream0", &stream));
    size_t payload = 0;
    size = sizeof(payload);
    ASSERT_TRUE(producer->DSGetInfo(stream, STREAM_INFO_PAYLOAD_SIZE, nullptr, &payload, &size));
    std::vector<uint8_t> memory(payload);
    BUFFER_HANDLE buffer = nullptr;
    ASSERT_TRUE(producer->AnnounceAndQueueBuffer(stream, memory.data(), memory.size(), nullptr, &buffer));

    EVENT_HANDLE event = nullptr;
    // The event is registered before the acquisition starts, so the one requested frame cannot
    // arrive unseen.
    ASSERT_TRUE(producer->GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event));
    ASSERT_TRUE(producer->DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, 1));
    const uint32_t start = 1;
    size = sizeof(start);
    ASSERT_TRUE(producer->GCWritePort(port, kAcquisitionStartRegister, &start, &size));
    EVENT_NEW_BUFFER_DATA data{};
    size = sizeof(data);
    ASSERT_TRUE(producer->EventGetData(event, &data, &size, 5000));
    ASSERT_EQ(data.BufferHandle, buffer);
    ASSERT_TRUE(producer->DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT));

    uint8_t block[kBufferInfoAllSize] = {};
    ASSERT_TRUE(producer->GetBufferInfoAndRevoke(stream, buffer, block));
    uint64_t base = 0, frameId = 0;
    // In the block, the buffer's base address lies at offset 8 and the frame id at offset 40.
    // Copying the bytes avoids an unaligned read from a byte array.
    std::memcpy(&base, block + 8, 8);
    std::memcpy(&frameId, block + 40, 8);
    EXPECT_EQ(base, reinterpret_cast<uint64_t>(memory.data()));
    EXPECT_EQ(frameId, 1u);
    // The buffer is gone: a second revoke finds nothing, and so does the combined call.
    int32_t result = 0;
    EXPECT_FALSE(producer->DSRevokeBuffer(stream, buffer, nullptr, nullptr, &result));
    EXPECT_NE(result, GC_ERR_SUCCESS);
    EXPECT_FALSE(producer->GetBufferInfoAndRevoke(stream, buffer, block));

    // Handles are given back from child to parent: event, stream, device, interface.
    producer->GCUnregisterEvent(stream, EVENT_NEW_BUFFER);
    producer->DSClose(stream);
    producer->DevClose(device);
    producer->IFClose(iface);
}

INSTANTIATE_TEST_SUITE_P(Producers, BufferCallsTest, ::testing::Values("TestProducerU3V", "TestProducerGEV"));

} // namespace
} // namespace lrx::test
