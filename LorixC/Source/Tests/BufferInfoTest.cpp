// Buffer information of delivered buffers: information 1001, the per-fact fallback, the frame
// record filled from either, and the combined read-and-revoke of once-only buffers.
#include "BufferInfo.h"

#include "CoreFixture.h"
#include "Producer.h"

#include <cstring>

namespace lrx::test {
namespace {

// Camera registers of the test producer.
constexpr uint64_t kAcquisitionStart = 0x110;
constexpr uint64_t kChunkMode = 0x124;
// With 0 the information block works, and 1 makes it fail so that the single facts have to serve.
// With 2 the facts fail as well, and ReadBufferInfo has nothing to report.
constexpr uint64_t kBlockInfoFails = 0x128;
// Holds how often a revoke is answered with busy. The cases use 3, which the retries outlast, and
// 1000, which they do not.
constexpr uint64_t kRevokeBusy = 0x130;
constexpr uint32_t kImageBytes = 64 * 48;
constexpr uint32_t kChunkBytes = 20;

// One camera of a test producer with its stream open.
class StreamRig
{
public:
    // Opens the chain from producer to event and stops at the first failure. Handles not reached
    // stay null, which is what both Ready() and the destructor go by.
    explicit StreamRig(const char* variant) : producer_(cProducer::Create(ProducerPath(variant).c_str()))
    {
        char id[64];
        size_t size = sizeof(id);
        if (!producer_ || !producer_->TLGetInterfaceID(0, id, &size) ||
            !producer_->TLOpenInterface(id, &iface_))
            return;
        size = sizeof(id);
        if (!producer_->IFGetDeviceID(iface_, 0, id, &size) ||
            !producer_->IFOpenDevice(iface_, id, DEVICE_ACCESS_EXCLUSIVE, &device_) ||
            !producer_->DevGetPort(device_, &port_) ||
            !producer_->DevOpenDataStream(device_, "Stream0", &stream_))
            return;
        producer_->GCRegisterEvent(stream_, EVENT_NEW_BUFFER, &event_);
    }
    // Closes only what was opened, children before parents. A handle that is not null implies a
    // loaded producer, so producer_ needs no check of its own here.
    ~StreamRig()
    {
        if (stream_) {
            producer_->GCUnregisterEvent(stream_, EVENT_NEW_BUFFER);
            producer_->DSClose(stream_);
        }
        if (device_)
            producer_->DevClose(device_);
        if (iface_)
            producer_->IFClose(iface_);
    }
    // The event is the last handle the constructor obtains, so its being set means that every
    // earlier step succeeded. Tests must check this before they use the rig.
    bool Ready() const { return event_ != nullptr; }
    void SetRegister(uint64_t address, uint32_t value)
    {
        size_t size = sizeof(value);
        producer_->GCWritePort(port_, address, &value, &size);
    }
    // Announces the memory, lets the camera fill it once and returns its handle (null on failure).
    BUFFER_HANDLE Deliver(std::vector<uint8_t>& memory)
    {
        BUFFER_HANDLE buffer = nullptr;
        // The order is fixed: a buffer must be announced before it can be queued, and it is queued
        // before the engine starts so that the single frame has somewhere to go.
        if (!producer_->DSAnnounceBuffer(stream_, memory.data(), memory.size(), nullptr, &buffer) ||
            !producer_->DSQueueBuffer(stream_, buffer) ||
            !producer_->DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 1))
            return nullptr;
        SetRegister(kAcquisitionStart, 1);
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof(data);
        // Waits up to five seconds. The result is kept instead of returned at once, so that the
        // acquisition is stopped after a timeout too.
        const bool delivered = producer_->EventGetData(event_, &data, &size, 5000);
        producer_->DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT);
        // A delivery counts only if it names the buffer announced above. On success the buffer is
        // still announced, which lets the caller read its information and revoke it.
        return delivered && data.BufferHandle == buffer ? buffer : nullptr;
    }
    cProducer* producer() const { return producer_; }
    DS_HANDLE stream() const { return stream_; }

private:
    cProducer* producer_;
    IF_HANDLE iface_ = nullptr;
    DEV_HANDLE device_ = nullptr;
    PORT_HANDLE port_ = nullptr;
    DS_HANDLE stream_ = nullptr;
    EVENT_HANDLE event_ = nullptr;
};

// One delivery: the first fields set up the camera and the buffer, and the last three are what the
// frame record must then hold.
struct tDeliveryCase
{
    const char* name;
    bool blockFails;
    bool chunks;
    // Size of the announced memory. The image needs 64 * 48 = 3072 bytes, so 1000 forces a
    // delivery that is too small, while the chunk cases need 3072 + 8 + 20 = 3100.
    uint32_t bufferSize;
    int32_t status;
    uint32_t imageSize;
    uint32_t chunkSize;
};

class DeliveredBufferTest : public CoreTest, public ::testing::WithParamInterface<tDeliveryCase>
{
};

TEST_P(DeliveredBufferTest, FillsTheFrameRecordFromEitherSource)
{
    const tDeliveryCase& c = GetParam();
    StreamRig rig("TestProducerU3V");
    ASSERT_TRUE(rig.Ready());
    // Both registers are written before the delivery, so the frame is already sent in the chosen
    // mode.
    rig.SetRegister(kBlockInfoFails, c.blockFails ? 1 : 0);
    rig.SetRegister(kChunkMode, c.chunks ? 1 : 0);
    std::vector<uint8_t> memory(c.bufferSize);
    BUFFER_HANDLE buffer = rig.Deliver(memory);
    ASSERT_NE(buffer, nullptr);

    uint8_t block[kBufferInfoAllSize];
    ASSERT_TRUE(ReadBufferInfo(rig.producer(), rig.stream(), buffer, block));
    LrxFrame frame{};
    // Marks in fields that belong to the application. They are compared after the call to show
    // that FillFrameRecord does not clear the record or write to them.
    frame.userData = 0xA5A5A5A5;
    frame.context[2] = &frame;
    FillFrameRecord(block, &frame);
    EXPECT_EQ(frame.status, c.status);
    // Both sources must give all four groups of fields, even for the buffers that were too small.
    EXPECT_EQ(frame.filledFields, uint32_t(LrxFrameFlagsDimension | LrxFrameFlagsOffset |
                                           LrxFrameFlagsFrameID | LrxFrameFlagsTimestamp));
    EXPECT_EQ(frame.width, 64u);
    EXPECT_EQ(frame.height, 48u);
    EXPECT_EQ(frame.frameId, 1u);
    EXPECT_EQ(frame.timestamp, 1000u);
    EXPECT_EQ(frame.pixelFormat, 0x01080001u);
    // With chunks the image size leaves out the chunk part: a buffer of 3100 bytes still reports
    // 3072. The short buffer reports the 1000 bytes it could take.
    EXPECT_EQ(frame.imageSize, c.imageSize);
    EXPECT_EQ(frame.chunkDataSize, c.chunkSize);
    // The application's own fields stay as they were.
    EXPECT_EQ(frame.userData, 0xA5A5A5A5u);
    EXPECT_EQ(frame.context[2], &frame);
    EXPECT_EQ(frame.buffer, nullptr);
}

// Three situations, a whole image, a short buffer and appended chunks, each run once from the
// block and once from the single facts. Only the short buffer gives different results, in its
// status. The generator names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeliveredBufferTest,
    ::testing::Values(
        tDeliveryCase{"Block", false, false, kImageBytes, 0, kImageBytes, 0},
        tDeliveryCase{"Facts", true, false, kImageBytes, 0, kImageBytes, 0},
        // The stream engine ended a too small buffer with -10001.
        tDeliveryCase{"BlockTooSmall", false, false, 1000, LrxFrameStatusTooSmall, 1000, 0},
        // The single facts only say "incomplete".
        tDeliveryCase{"FactsTooSmall", true, false, 1000, LrxFrameStatusIncomplete, 1000, 0},
        tDeliveryCase{"BlockChunks", false, true, kImageBytes + 8 + kChunkBytes, 0, kImageBytes, kChunkBytes},
        tDeliveryCase{"FactsChunks", true, true, kImageBytes + 8 + kChunkBytes, 0, kImageBytes, kChunkBytes}),
    [](const ::testing::TestParamInfo<tDeliveryCase>& info) { return std::string(info.param.name); });

// Writes eight bytes in the machine's own byte order. The copy works at any offset, and the caller
// has to keep offset + 8 within the block.
void Put(uint8_t* block, size_t offset, uint64_t value)
{
    std::memcpy(block + offset, &value, 8);
}

// A producer that answers not a single fact of a delivered buffer gives no frame information:
// the frame is not filled from a block of defaults.
TEST_F(CoreTest, ABufferWithoutASingleFactIsNotRead)
{
    StreamRig rig("TestProducerU3V");
    ASSERT_TRUE(rig.Ready());
    rig.SetRegister(kBlockInfoFails, 2);
    std::vector<uint8_t> memory(kImageBytes);
    BUFFER_HANDLE buffer = rig.Deliver(memory);
    ASSERT_NE(buffer, nullptr);
    uint8_t block[kBufferInfoAllSize];
    EXPECT_FALSE(ReadBufferInfo(rig.producer(), rig.stream(), buffer, block));
}

// Builds blocks by hand, with no producer involved, so that each combination of mask bits can be
// tried against the same values.
TEST(FillFrameRecordTest, ReadsEachFieldByItsOwnMaskBit)
{
    struct tCase
    {
        uint64_t mask;
        int32_t transfer;
        uint32_t fields;
        uint32_t imageSize;
        int32_t status;
    };
    const tCase cases[] = {
        // Width without height, one offset only, no time stamp: only the frame id is flagged.
        {buffer_info::kWidth | buffer_info::kOffsetX, 0, LrxFrameFlagsFrameID, 0, 0},
        {buffer_info::kWidth | buffer_info::kHeight | buffer_info::kTimestamp, -10001,
         LrxFrameFlagsFrameID | LrxFrameFlagsDimension | LrxFrameFlagsTimestamp, 0, LrxFrameStatusTooSmall},
        // Image size missing: size filled minus the chunk payload.
        {buffer_info::kSizeFilled | buffer_info::kChunkSize, -1001, LrxFrameFlagsFrameID, 80,
         LrxFrameStatusIncomplete},
        // Every bit set, as a producer may do: the fields are taken as they stand.
        {~0ull, 0, 15, 77, 0},
    };
    for (const tCase& c : cases) {
        uint8_t block[kBufferInfoAllSize] = {};
        Put(block, 0, c.mask);
        // The transfer status has only 32 bits. It fills bytes 52 to 55 and ends just before the
        // filled size at 56.
        std::memcpy(block + 52, &c.transfer, 4);
        Put(block, 40, 9);
        // With 100 bytes filled here and a chunk payload of 20 at offset 160, the third case must
        // derive an image size of 100 - 20 = 80.
        Put(block, 56, 100);
        Put(block, 64, 640);
        Put(block, 72, 480);
        // The image size itself is set only for the mask with every bit. That case expects 77 and
        // not the derived 80, so a given image size goes before the derivation.
        Put(block, 120, c.mask == ~0ull ? 77 : 0);
        Put(block, 160, 20);
        LrxFrame frame{};
        FillFrameRecord(block, &frame);
        EXPECT_EQ(frame.filledFields, c.fields) << c.mask;
        EXPECT_EQ(frame.imageSize, c.imageSize) << c.mask;
        EXPECT_EQ(frame.status, c.status) << c.mask;
        // The frame id and the chunk size are expected in every case, also where the mask has no
        // bit for them.
        EXPECT_EQ(frame.frameId, 9u);
        EXPECT_EQ(frame.chunkDataSize, 20u);
    }
}

// Taking 20 from 10 in unsigned arithmetic would wrap round to a huge size. The record must report
// 0 instead.
TEST(FillFrameRecordTest, AChunkLargerThanTheFilledSizeDerivesNoImageSize)
{
    uint8_t block[kBufferInfoAllSize] = {};
    Put(block, 0, buffer_info::kSizeFilled | buffer_info::kChunkSize);
    Put(block, 56, 10);
    Put(block, 160, 20);
    LrxFrame frame{};
    FillFrameRecord(block, &frame);
    EXPECT_EQ(frame.imageSize, 0u);
}

// A producer, the busy count to set, and whether the combined call is expected to succeed.
struct tRevokeCase
{
    const char* variant;
    uint32_t busy;
    bool read;
};

class ReadAndRevokeTest : public CoreTest, public ::testing::WithParamInterface<tRevokeCase>
{
};

TEST_P(ReadAndRevokeTest, RetriesABusyBufferABoundedNumberOfTimes)
{
    const tRevokeCase& c = GetParam();
    StreamRig rig(c.variant);
    ASSERT_TRUE(rig.Ready());
    std::vector<uint8_t> memory(kImageBytes);
    BUFFER_HANDLE buffer = rig.Deliver(memory);
    ASSERT_NE(buffer, nullptr);
    // Set only once the frame is delivered, so that the busy answers meet the combined call under
    // test.
    rig.SetRegister(kRevokeBusy, c.busy);
    uint8_t block[kBufferInfoAllSize] = {};
    EXPECT_EQ(ReadBufferInfoAndRevoke(rig.producer(), rig.stream(), buffer, block), c.read);
    int32_t result = 0;
    // A plain revoke serves as the probe: it fails if the buffer is already gone and succeeds if
    // it is still announced. After a combined call that gave up, the buffer must therefore still
    // be there to revoke, even though the busy register is not cleared until later.
    const bool revokedBefore =
        !rig.producer()->DSRevokeBuffer(rig.stream(), buffer, nullptr, nullptr, &result);
    EXPECT_EQ(revokedBefore, c.read);
    if (c.read) {
        uint64_t base = 0;
        std::memcpy(&base, block + 8, 8);
        EXPECT_EQ(base, reinterpret_cast<uint64_t>(memory.data()));
    }
    // The busy count is cleared before the rig's destructor closes the stream.
    rig.SetRegister(kRevokeBusy, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadAndRevokeTest,
                         ::testing::Values(tRevokeCase{"TestProducerU3V", 0, true},
                                           tRevokeCase{"TestProducerGEV", 0, true},
                                           // Busy (-1022) three times, then served.
                                           tRevokeCase{"TestProducerGEV", 3, true},
                                           // Busy for longer than the retries last.
                                           tRevokeCase{"TestProducerGEV", 1000, false}));

} // namespace
} // namespace lrx::test
