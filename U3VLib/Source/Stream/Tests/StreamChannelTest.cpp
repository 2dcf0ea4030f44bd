/*
 * Runs the stream channel against a fake device and streaming endpoint and checks what the
 * application would see. A test queues buffers in a StreamTestBed, starts the stream, delivers
 * leader, payload and trailer bytes, and then drains the endpoint so that the completions have
 * run. Only after that does it look at the output queue, the buffer infos, the error records and
 * the SIRM registers. Where a test must see a state in between, it holds the queue lock or the
 * completions back. Most behaviour is listed in tables, with a new bed for each row so that no
 * stream state carries over.
 */
#include "StreamTestBed.h"
#include "TestSupport.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace StreamTest {
namespace {

using KPX::TransportLayer::Base::SizeTInfo;
using KPX::TransportLayer::Base::UInt64Info;
namespace SIRM = KPX::U3VLib::SIRM;

// As the number to acquire, this keeps the stream running until it is stopped or aborted.
constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

// Error records carry the exception's text followed by its code's name.
bool StartsWith(const char* text, const char* prefix)
{
    // With start position 0, rfind can match at the very beginning only, so this is a prefix test
    // that ignores the code name at the end.
    return std::string(text).rfind(prefix, 0) == 0;
}

// One payload size and receive mode with the plan expected for it. The registers hold the sizes
// the device is to send, whereas transferSizes holds what the host submits, which is rounded up to
// whole multiples of 1024.
struct PlanRow
{
    const char* name;
    uint64_t payload;
    bool driverBuffers;
    std::vector<uint32_t> sirm; // 0x18, 0x1C, 0x20, 0x24, 0x28, 0x2C
    // The whole block in order of submission: leader first, then the payload transfers, trailer
    // last.
    std::vector<int32_t> transferSizes;
    std::vector<size_t> payloadLengths; // what the device sends per payload transfer
};

TEST(StreamChannelTest, PlansAreWrittenToTheSirmAndCarryAWholeImage)
{
    // 1000000 bytes are 3 x 262144 = 786432 plus a rest of 213568. Direct mode splits the rest
    // into 212992 = 208 x 1024 and 576, the latter received in a transfer of 1024. With driver
    // buffers the rest stays one piece, received in 214016 = 209 x 1024. In the same way 3000
    // becomes 2048 + 952, or one piece in 3072.
    const std::vector<PlanRow> rows = {
        {"1000000 direct", 1000000, false, {56, 262144, 3, 212992, 576, 32},
         {1024, 262144, 262144, 262144, 212992, 1024, 1024}, {262144, 262144, 262144, 212992, 576}},
        {"1000000 driver buffers", 1000000, true, {56, 262144, 3, 213568, 0, 32},
         {1024, 262144, 262144, 262144, 214016, 1024}, {262144, 262144, 262144, 213568}},
        {"3000 direct", 3000, false, {56, 0, 0, 2048, 952, 32}, {1024, 2048, 1024, 1024}, {2048, 952}},
        {"3000 driver buffers", 3000, true, {56, 0, 0, 3000, 0, 32}, {1024, 3072, 1024}, {3000}},
    };
    for (const PlanRow& row : rows) {
        SCOPED_TRACE(row.name);
        StreamTestBed bed(row.payload);
        bed.AddBuffer(row.payload);
        bed.Start(1, row.driverBuffers, 1);
        // Same order as the values in PlanRow::sirm; the loop below pairs them by index.
        const uint64_t offsets[] = {SIRM::kMaxLeaderSize, SIRM::kPayloadTransferSize, SIRM::kPayloadTransferCount,
                                    SIRM::kPayloadFinalTransfer1Size, SIRM::kPayloadFinalTransfer2Size,
                                    SIRM::kMaxTrailerSize};
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(bed.Sirm(offsets[i]), row.sirm[i]) << "register " << i;
        // Bit 0 of the control register is the stream enable. It has to be read before the image
        // is sent, because reaching the number to acquire clears it.
        EXPECT_EQ(bed.Sirm(SIRM::kControl) & 1u, 1u);
        EXPECT_EQ(bed.channel->GetPayloadSize(), row.payload);

        const std::vector<uint8_t> image = Pattern(row.payload);
        bed.SendImage(0, image, row.payloadLengths);
        bed.stream->Drain();
        // Only one image was asked for, so the list holds the transfers of a single block and
        // nothing submitted after it.
        EXPECT_EQ(bed.stream->SubmittedSizes(), row.transferSizes);
        ASSERT_EQ(bed.Output(), 1u);
        EXPECT_EQ(bed.SizeFilled(0), row.payload);
        EXPECT_FALSE(bed.Incomplete(0));
        EXPECT_EQ(bed.ResultCode(0), 0);
        EXPECT_TRUE(*bed.memory[0] == image);
        // One image asked for: finished, stream disabled on the device.
        EXPECT_FALSE(bed.channel->IsStreaming());
        // The stream ended by itself: no StopStreaming call was needed to clear the enable bit.
        EXPECT_EQ(bed.Sirm(SIRM::kControl) & 1u, 0u);
    }
}

// The start writes the plan into the SIRM first and enables the stream last.
// A stream left enabled by an earlier session is reset with a halt of the
// endpoint before anything is written, and its enable bit is left as it is.
TEST(StreamChannelTest, StartWritesThePlanBeforeTheEnableAndResetsAStreamLeftEnabled)
{
    for (const bool leftEnabled : {false, true}) {
        SCOPED_TRACE(leftEnabled);
        StreamTestBed bed(3000);
        bed.AddBuffer(3000);
        // Sets the enable bit in the fake device directly, as if an earlier session had never
        // cleared it.
        if (leftEnabled)
            bed.fake.device->WriteUInt32(U3VTest::kSIRMAddress + SIRM::kControl, 1);
        // Drops the commands recorded while the bed was built, so that only those sent by Start
        // are compared. The endpoint's operations are not cleared; their count is remembered
        // instead and the earlier ones are skipped below.
        bed.fake.device->ClearRecords();
        const size_t before = bed.stream->Operations().size();
        bed.Start(1, false, 1);
        std::vector<uint64_t> written;
        for (const auto& command : bed.fake.device->Sent()) {
            // Keeps write commands into the first 0x40 bytes of the SIRM and turns their addresses
            // into register offsets. Reads, and writes to other places, do not matter here.
            if (command.commandId == KPX::TransportLayer::Base::GenCP::kWriteMemoryCommandId &&
                command.Address() >= U3VTest::kSIRMAddress &&
                command.Address() < U3VTest::kSIRMAddress + 0x40)
                written.push_back(command.Address() - U3VTest::kSIRMAddress);
        }
        std::vector<uint64_t> expected = {SIRM::kMaxLeaderSize,
                                          SIRM::kPayloadTransferSize,
                                          SIRM::kPayloadTransferCount,
                                          SIRM::kPayloadFinalTransfer1Size,
                                          SIRM::kPayloadFinalTransfer2Size,
                                          SIRM::kMaxTrailerSize};
        // With the bit already set, Start is expected not to write the control register at all.
        if (!leftEnabled)
            expected.push_back(SIRM::kControl);
        // Comparing the vectors checks the order and the number of the writes too, not just which
        // registers were touched.
        EXPECT_EQ(written, expected);
        EXPECT_EQ(bed.Sirm(SIRM::kControl) & 1u, 1u);
        const std::vector<std::string> all = bed.stream->Operations();
        const std::vector<std::string> operations(all.begin() + before, all.end());
        EXPECT_EQ(std::count(operations.begin(), operations.end(), "SetHalt"), leftEnabled ? 1 : 0);
        if (leftEnabled) {
            // The two elements read next must exist, so a shorter list ends the test here.
            ASSERT_GE(operations.size(), 2u);
            EXPECT_EQ(operations[0], "SetHalt");
            EXPECT_EQ(operations[1], "ClearHalt");
        }
    }
}

// A start is refused in the running, draining and aborted states, for as long as blocks are out.
// Once a drained acquisition is finished, the same channel can be started again without a
// StopStreaming call in between.
TEST(StreamChannelTest, StartIsRefusedWhileAnAcquisitionRunsAndAllowedOnceFinished)
{
    StreamTestBed running(3000);
    running.AddBuffer(3000);
    running.Start(kUnlimited, false);
    GenCPTest::ExpectFailure([&] { running.Start(1, false); }, "Streaming already running.",
                             GC_ERR_RESOURCE_IN_USE);

    // Number to acquire reached: draining (4), then finished (6).
    StreamTestBed draining(3000);
    draining.AddBuffer(3000);
    draining.Start(1, false);
    // The only image has been started but not received, so the blocks are still out although no
    // further one will be begun.
    GenCPTest::ExpectFailure([&] { draining.Start(1, false); }, "Streaming already running.",
                             GC_ERR_RESOURCE_IN_USE);
    draining.SendImage(0, Pattern(3000), {2048, 952});
    draining.stream->Drain();
    EXPECT_FALSE(draining.channel->IsStreaming());
    // The first buffer now waits in the output queue, so the second acquisition needs one of its
    // own.
    draining.AddBuffer(3000);
    draining.Start(1, false);
    EXPECT_TRUE(draining.channel->IsStreaming());

    // Aborted (5): the queue lock held here keeps the cancelled transfers
    // from coming back.
    StreamTestBed aborted(3000);
    aborted.AddBuffer(3000);
    // Two blocks but only one buffer: the second block stays free and takes whatever buffer is
    // queued next.
    aborted.Start(kUnlimited, false, 2);
    {
        // Completions need the queue lock, so while this guard lives the aborted state can be
        // observed. It must be released before Drain below, which waits for those completions.
        SharedMutexGuard guard(aborted.queue->GetMutex());
        aborted.AddBuffer(1000); // too small: the second block aborts
        GenCPTest::ExpectFailure([&] { aborted.Start(1, false); }, "Streaming already running.",
                                 GC_ERR_RESOURCE_IN_USE);
        // Still streaming, because the first block's transfers have not returned. The device,
        // however, was disabled by the abort at once, as the next check shows.
        EXPECT_TRUE(aborted.channel->IsStreaming());
        EXPECT_EQ(aborted.Sirm(SIRM::kControl) & 1u, 0u);
    }
    aborted.stream->Drain();
    EXPECT_FALSE(aborted.channel->IsStreaming());
    const auto records = aborted.Errors();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_PRED2(StartsWith, records[0].message, "Buffer too small for current stream payload size.");
    // An aborted channel no longer streams but is not idle either, so the first stop returns true.
    // It makes the channel idle, and the second stop finds nothing to do.
    EXPECT_TRUE(aborted.channel->StopStreaming(boost::posix_time::microsec_clock::universal_time()));
    EXPECT_FALSE(aborted.channel->StopStreaming(boost::posix_time::microsec_clock::universal_time()));
}

TEST(StreamChannelTest, NumberToAcquireTwoTakesTwoBuffersAndDisablesTheStream)
{
    StreamTestBed bed(3000);
    for (int i = 0; i < 3; ++i)
        bed.AddBuffer(3000);
    bed.Start(2, false);
    // Start has already given a buffer to a block, yet all three still count as queued: the count
    // falls when a buffer is delivered.
    EXPECT_EQ(bed.Queued(), 3u);
    // Each image has its own pattern, so data landing in the wrong buffer would show in the
    // comparison at the end.
    bed.SendImage(0, Pattern(3000, 1), {2048, 952});
    bed.SendImage(1, Pattern(3000, 2), {2048, 952});
    bed.stream->Drain();
    EXPECT_EQ(bed.Output(), 2u);
    EXPECT_EQ(bed.Queued(), 1u);
    // Two blocks of four transfers: leader, 2048, 1024 and trailer.
    EXPECT_EQ(bed.stream->SubmitCount(), 8u); // no third block was started
    EXPECT_FALSE(bed.channel->IsStreaming());
    // The payload size stays available after the acquisition has finished; it is StopStreaming
    // that takes it away.
    EXPECT_EQ(bed.channel->GetPayloadSize(), 3000u);
    EXPECT_EQ(bed.Sirm(SIRM::kControl) & 1u, 0u);
    EXPECT_TRUE(*bed.memory[1] == Pattern(3000, 2));
}

// A packet size that is no power of two makes the least common multiple of
// packet size and alignment (here 125 x 1024) larger than one transfer.
TEST(StreamChannelTest, PayloadsThatCannotBeSplitAreRefusedBeforeAnyRegisterIsWritten)
{
    const struct
    {
        const char* name;
        uint64_t payload;
        bool driverBuffers;
        const char* error;
    } rows[] = {
        {"direct", 300000, false, "Impossible to split the required payload size into stream transfers."},
        {"driver buffers", 300000, true, "Impossible to split the required payload size into stream transfers."},
        {"small enough for the final transfers", 3000, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StreamTestBed bed(row.payload, 100000, 16, 1000, 10);
        bed.AddBuffer(row.payload);
        if (row.error != nullptr) {
            GenCPTest::ExpectFailure([&] { bed.Start(kUnlimited, row.driverBuffers); }, row.error, GC_ERR_ERROR);
            // Walks the six plan registers in steps of four bytes. They still read 0, so the split
            // was refused before the first write.
            for (uint64_t offset = SIRM::kMaxLeaderSize; offset <= SIRM::kMaxTrailerSize; offset += 4)
                EXPECT_EQ(bed.Sirm(offset), 0u) << offset;
            EXPECT_FALSE(bed.channel->IsStreaming());
            EXPECT_EQ(bed.stream->SubmitCount(), 0u);
            // The refused start has left the buffer where it was, ready for another attempt.
            EXPECT_EQ(bed.Queued(), 1u);
            continue;
        }
        bed.Start(kUnlimited, row.driverBuffers);
        // Leader, payload and trailer. The sizes fit rounding up to 1024 first and to whole
        // packets of 1000 next: 3000 becomes 3072 and then 4000, and the small leader and trailer
        // become 1024 and then 2000.
        EXPECT_EQ(bed.stream->SubmittedSizes(), (std::vector<int32_t>{2000, 4000, 2000}));
        const std::vector<uint8_t> image = Pattern(row.payload);
        // The payload comes in one piece, because the plan has just one payload transfer.
        bed.SendImage(0, image, {row.payload});
        bed.stream->Drain();
        ASSERT_EQ(bed.Output(), 1u);
        EXPECT_FALSE(bed.Incomplete(0));
        EXPECT_TRUE(*bed.memory[0] == image);
    }
}

// What the device sends for one block and how the buffer must arrive. The announced image size
// comes from sizeX, sizeY and pixelFormat, the valid size and the status from the trailer.
struct DeliveryRow
{
    const char* name;
    bool driverBuffers;
    std::vector<size_t> payloadLengths;
    uint64_t validPayloadSize;
    uint16_t status;
    uint32_t sizeX;
    uint32_t sizeY;
    uint32_t pixelFormat;
    size_t sizeFilled;
    bool incomplete;
};

// The size filled is the smaller of the data received without a gap and the valid size in the
// trailer. The block counts as incomplete when data is missing, when the trailer reports a status,
// or, in direct mode, when the valid size is below the image size.
TEST(StreamChannelTest, DeliveredSizeAndCompletenessFollowDataAndTrailer)
{
    const std::vector<size_t> full = {2048, 2048, 2048, 2048};
    // In the short rows the second transfer brings 1024 of its 2048 bytes, so the data ends at
    // 2048 + 1024 = 3072 although later transfers are full. In the 12-bit rows 4500 valid bytes
    // are enough and 4499 are not. The last row announces 2^63 bytes, which 8192 cannot satisfy.
    const std::vector<DeliveryRow> rows = {
        {"complete", false, full, 8192, 0, 8192, 1, kMono8, 8192, false},
        {"short payload freezes the data end", false, {2048, 1024, 2048, 2048}, 8192, 0, 8192, 1, kMono8, 3072, true},
        {"short payload, driver buffers", true, {2048, 1024, 2048, 2048}, 8192, 0, 8192, 1, kMono8, 3072, true},
        {"valid size above received", false, full, 9000, 0, 8192, 1, kMono8, 8192, true},
        {"valid size above received, driver buffers", true, full, 9000, 0, 8192, 1, kMono8, 8192, true},
        {"valid size below received", false, full, 4096, 0, 4096, 1, kMono8, 4096, false},
        {"valid below the image size", false, full, 4096, 0, 8192, 1, kMono8, 4096, true},
        {"valid below the image size, driver buffers", true, full, 4096, 0, 8192, 1, kMono8, 4096, false},
        // 1000 x 3 pixels of 12 bits: 4500 bytes expected.
        {"valid equals the 12-bit image size", false, full, 4500, 0, 1000, 3, 0x010C0000u, 4500, false},
        {"valid one byte below the 12-bit image size", false, full, 4499, 0, 1000, 3, 0x010C0000u, 4499, true},
        {"trailer status set", false, full, 8192, 1, 8192, 1, kMono8, 8192, true},
        // 2^31 x 2^31 pixels of 16 bits wrap to 0 bytes in 64 bits.
        {"image size beyond 64 bits", false, full, 8192, 0, 0x80000000u, 0x80000000u, 0x01100000u, 8192, true},
    };
    for (const DeliveryRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A transfer limit of 2048 splits the 8192 bytes into the four equal pieces of the list
        // above.
        StreamTestBed bed(8192, 2048);
        bed.AddBuffer(8192);
        bed.Start(1, row.driverBuffers, 1);
        Leader leader;
        leader.sizeX = row.sizeX;
        leader.sizeY = row.sizeY;
        leader.pixelFormat = row.pixelFormat;
        Trailer trailer;
        trailer.validPayloadSize = row.validPayloadSize;
        trailer.status = row.status;
        bed.SendBlock(leader, Pattern(8192), row.payloadLengths, trailer);
        bed.stream->Drain();
        ASSERT_EQ(bed.Output(), 1u);
        EXPECT_EQ(bed.SizeFilled(0), row.sizeFilled);
        EXPECT_EQ(bed.Incomplete(0), row.incomplete);
        // The result code agrees with the incomplete flag: 0 for a complete block, GC_ERR_ERROR
        // otherwise.
        EXPECT_EQ(bed.ResultCode(0), row.incomplete ? GC_ERR_ERROR : 0);
        // An incomplete block is a matter of its buffer alone; it neither raises an error record
        // nor aborts the stream.
        EXPECT_TRUE(bed.Errors().empty());
    }
}

// What the leader and trailer say about the block becomes the buffer's
// information, for an image, an image with chunks and chunks only.
TEST(StreamChannelTest, LeaderAndTrailerFieldsBecomeTheBufferInfos)
{
    const struct
    {
        const char* name;
        uint16_t payloadType;
        uint16_t leaderSize;
        uint16_t trailerSize;
        // The four trailer bytes at offset 28 mean different things: the delivered height for the
        // two image types, the chunk layout id for chunks only.
        uint32_t trailerAt28;
        size_t payloadTypeInfo;
        bool chunks;
    } kRows[] = {
        {"image", 0x0001, 52, 32, 60, PAYLOAD_TYPE_IMAGE, false},
        {"image with chunks", 0x4001, 52, 36, 60, PAYLOAD_TYPE_CHUNK_DATA, true},
        {"chunks only", 0x4000, 28, 32, 0xC0DE, PAYLOAD_TYPE_CHUNK_DATA, true},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        StreamTestBed bed(8192, 2048);
        bed.AddBuffer(8192);
        bed.Start(1, false, 1);
        Leader leader;
        leader.payloadType = row.payloadType;
        leader.leaderSize = row.leaderSize;
        // 128 x 64 pixels of 8 bits are 8192 bytes, exactly the payload.
        leader.sizeX = 128;
        leader.sizeY = 64;
        leader.pixelFormat = kMono8;
        // Every byte differs, so a wrong byte order or offset changes the value. The offsets and
        // the padding below differ from each other for the same reason.
        leader.timestamp = 0x0102030405060708ull;
        leader.xOffset = 3;
        leader.yOffset = 5;
        leader.xPadding = 7;
        Trailer trailer;
        trailer.validPayloadSize = 8192;
        trailer.trailerSize = row.trailerSize;
        trailer.sizeY = row.trailerAt28;
        // Lies behind the height at offset 32, so only the trailer of 36 bytes covers it. The
        // chunks-only row must report 0xC0DE from offset 28 and not this value.
        trailer.chunkLayoutId = 0xBEEF;
        bed.SendBlock(leader, Pattern(8192), {2048, 2048, 2048, 2048}, trailer);
        bed.stream->Drain();
        ASSERT_EQ(bed.Output(), 1u);

        size_t size = 0;
        uint64_t value = 0;
        // Starts as the opposite of the expected value, so a lookup that does not write it fails
        // the comparison.
        bool flag = !row.chunks;
        EXPECT_TRUE(bed.Info<SizeTInfo>(0, BUFFER_INFO_PAYLOADTYPE, size));
        EXPECT_EQ(size, row.payloadTypeInfo);
        EXPECT_TRUE(bed.Info<UInt64Info>(0, BUFFER_INFO_TIMESTAMP, value));
        EXPECT_EQ(value, 0x0102030405060708ull);
        EXPECT_TRUE(bed.Info<KPX::TransportLayer::Base::Bool8Info>(0, BUFFER_INFO_CONTAINS_CHUNKDATA, flag));
        EXPECT_EQ(flag, row.chunks);
        // A chunk leader carries no image description, so this row ends with the layout id and the
        // image infos are not asked for.
        if (row.payloadType == 0x4000) {
            EXPECT_TRUE(bed.Info<UInt64Info>(0, BUFFER_INFO_CHUNKLAYOUTID, value));
            EXPECT_EQ(value, 0xC0DEu);
            continue;
        }
        const struct
        {
            BUFFER_INFO_CMD command;
            size_t expected;
        } kSizes[] = {{BUFFER_INFO_WIDTH, 128},
                      {BUFFER_INFO_HEIGHT, 64},
                      {BUFFER_INFO_XOFFSET, 3},
                      {BUFFER_INFO_YOFFSET, 5},
                      {BUFFER_INFO_XPADDING, 7},
                      {BUFFER_INFO_IMAGEOFFSET, 0},
                      {BUFFER_INFO_DELIVERED_IMAGEHEIGHT, 60}};
        for (const auto& entry : kSizes) {
            SCOPED_TRACE(entry.command);
            // Reset to all ones for each info: otherwise the value of the one before could remain,
            // and an expected 0, such as the image offset, might pass unset.
            size = ~size_t(0);
            EXPECT_TRUE(bed.Info<SizeTInfo>(0, entry.command, size));
            EXPECT_EQ(size, entry.expected);
        }
        EXPECT_TRUE(bed.Info<UInt64Info>(0, BUFFER_INFO_PIXELFORMAT, value));
        EXPECT_EQ(value, uint64_t(kMono8));
        EXPECT_TRUE(bed.Info<UInt64Info>(0, BUFFER_INFO_PIXELFORMAT_NAMESPACE, value));
        EXPECT_EQ(value, uint64_t(PIXELFORMAT_NAMESPACE_GEV));
        // The height of 60 checked above comes from the trailer and differs from the 64 in the
        // leader, so the two cannot be confused. Only the row with chunks has a layout id after
        // it.
        if (row.chunks) {
            EXPECT_TRUE(bed.Info<UInt64Info>(0, BUFFER_INFO_CHUNKLAYOUTID, value));
            EXPECT_EQ(value, 0xBEEFu);
        }
    }
}

// The device fills the last transfer completely although the payload ends
// inside it: in direct mode final transfer 2 is copied, in driver-buffer
// mode the whole block is copied, and neither copy goes past the
// application's buffer.
TEST(StreamChannelTest, AFullLastTransferIsCopiedOnlyUpToTheBuffer)
{
    const struct
    {
        const char* name;
        bool driverBuffers;
        std::vector<size_t> payloadLengths; // the plan's payload transfers, each filled
        uint64_t validPayloadSize;
        bool incomplete;
    } rows[] = {
        {"direct", false, {2048, 1024}, 3000, false},
        {"driver buffers", true, {3072}, 3000, false},
        {"direct, valid size beyond the buffer", false, {2048, 1024}, 3072, true},
        {"driver buffers, valid size beyond the buffer", true, {3072}, 3072, true},
    };
    constexpr size_t kPayload = 3000;
    // The last transfer brings 3072 bytes for a buffer of 3000. An unlimited copy would run 72
    // bytes over, well inside these 128 guard bytes.
    constexpr size_t kGuard = 128;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StreamTestBed bed(kPayload);
        // Memory and guard are filled with 0xEE, so any byte written behind the first 3000 is
        // noticed.
        bed.AddBuffer(kPayload, 0xEE, kGuard);
        bed.Start(1, row.driverBuffers, 1);
        const std::vector<uint8_t> sent = Pattern(3072);
        Leader leader;
        leader.sizeX = kPayload;
        Trailer trailer;
        // The rows with 3072 claim more than the buffer can hold. The size filled stays at 3000
        // for them, and the block is marked incomplete instead.
        trailer.validPayloadSize = row.validPayloadSize;
        bed.SendBlock(leader, sent, row.payloadLengths, trailer);
        bed.stream->Drain();
        ASSERT_EQ(bed.Output(), 1u);
        EXPECT_EQ(bed.SizeFilled(0), kPayload);
        EXPECT_EQ(bed.Incomplete(0), row.incomplete);
        EXPECT_EQ(bed.ResultCode(0), row.incomplete ? GC_ERR_ERROR : 0);
        EXPECT_TRUE(bed.Errors().empty());
        const std::vector<uint8_t>& memory = *bed.memory[0];
        EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + kPayload, memory.begin()));
        // The guard must be unchanged in every row, also where the trailer calls the surplus bytes
        // valid.
        EXPECT_EQ(std::vector<uint8_t>(memory.begin() + kPayload, memory.end()),
                  std::vector<uint8_t>(kGuard, 0xEE))
            << "bytes past the buffer were written";
    }
}

// The block ids sent one after the other, the lost count expected for them, and the error text, or
// null when the stream must go on.
struct BlockIdRow
{
    const char* name;
    std::vector<uint64_t> ids;
    uint64_t lost;
    const char* error;
};

TEST(StreamChannelTest, BlockIdGapsAreCountedAndBackwardIdsAbort)
{
    // Counting starts at 0. Ids 0 and 3 leave out 1 and 2, so 2 are lost; a first id of 5 leaves
    // out 0 to 4, so 5 are lost. When 5 comes twice, 6 was expected the second time: that is a
    // step back, which aborts and adds nothing to the count.
    const std::vector<BlockIdRow> rows = {
        {"in order", {0, 1, 2}, 0, nullptr},
        {"gap of two", {0, 3}, 2, nullptr},
        {"first block five", {5}, 5, nullptr},
        {"repeated id", {5, 5}, 5, "Invalid block ID in leader."},
    };
    for (const BlockIdRow& row : rows) {
        SCOPED_TRACE(row.name);
        StreamTestBed bed(3000);
        // One buffer for each block, so none has to wait for a buffer to be queued.
        for (size_t i = 0; i < row.ids.size(); ++i)
            bed.AddBuffer(3000);
        bed.Start(kUnlimited, false);
        for (uint64_t id : row.ids)
            bed.SendImage(id, Pattern(3000), {2048, 952});
        bed.stream->Drain();
        EXPECT_EQ(bed.channel->GetLostBlockCount(), row.lost);
        const auto records = bed.Errors();
        if (row.error == nullptr) {
            EXPECT_TRUE(records.empty());
            // The number to acquire is unlimited, so a gap alone must not end the acquisition.
            EXPECT_TRUE(bed.channel->IsStreaming());
            for (size_t i = 0; i < row.ids.size(); ++i) {
                uint64_t frameId = 0;
                EXPECT_TRUE(bed.Info<UInt64Info>(i, BUFFER_INFO_FRAMEID, frameId));
                EXPECT_EQ(frameId, row.ids[i]);
            }
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_PRED2(StartsWith, records[0].message, row.error);
            EXPECT_EQ(records[0].code, GC_ERR_ERROR);
            // The block with the repeated id had already started, so its buffer is delivered
            // incomplete behind the good one.
            EXPECT_TRUE(bed.Incomplete(row.ids.size() - 1));
            EXPECT_FALSE(bed.channel->IsStreaming());
        }
    }
}

TEST(StreamChannelTest, BlockWithoutLeaderTakesItsFrameIdFromTheTrailer)
{
    StreamTestBed bed(3000);
    bed.AddBuffer(3000);
    bed.Start(kUnlimited, false);
    {
        // Every transfer of the block has arrived before the first completion runs.
        SharedMutexGuard guard(bed.queue->GetMutex());
        Leader leader;
        // Any value other than the leader magic will do: the leader is refused and the block goes
        // on without one.
        leader.magic = 0x12345678;
        Trailer trailer;
        trailer.blockId = 7;
        trailer.validPayloadSize = 3000;
        bed.SendBlock(leader, Pattern(3000), {2048, 952}, trailer);
    }
    bed.stream->Drain();
    ASSERT_EQ(bed.Output(), 1u);
    uint64_t frameId = 0;
    EXPECT_TRUE(bed.Info<UInt64Info>(0, BUFFER_INFO_FRAMEID, frameId));
    EXPECT_EQ(frameId, 7u);
    EXPECT_TRUE(bed.Incomplete(0));
    // With no leader accepted, the trailer's id goes through the gap check: 0 was expected and 7
    // came, so blocks 0 to 6 count as lost.
    EXPECT_EQ(bed.channel->GetLostBlockCount(), 7u);
    const auto records = bed.Errors();
    // The leader's error is the only record; completions that arrive after the abort do not add
    // another.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_PRED2(StartsWith, records[0].message, "Leader doesn't contain magic key.");
}

// Every check of what the device sends in a block: each refusal aborts the
// acquisition with its error, and the started buffer arrives incomplete.
TEST(StreamChannelTest, MalformedBlocksAbortWithTheirReason)
{
    typedef std::vector<uint8_t> Bytes;
    // Faults in the transfers themselves, which cannot be made by editing the bytes of the leader
    // or trailer.
    enum Fault { kNone, kOverstatedPayload, kOutOfOrder };
    const struct
    {
        const char* error;
        std::function<void(Bytes& leader, Bytes& trailer)> edit;
        Fault fault;
    } rows[] = {
        {"Leader size reported insufficient data for a leader.",
         [](Bytes& l, Bytes&) { Put<uint16_t>(l, 6, 19); }, kNone},
        {"Leader size reported more data than transferred.", [](Bytes& l, Bytes&) { l.resize(51); }, kNone},
        {"Leader size reported insufficient data for the current payload type.",
         [](Bytes& l, Bytes&) {
             // Reported size and sent bytes shrink together. Were only the reported size or only
             // the bytes changed, the row would not meet the minimum for the payload type and the
             // transferred length at the same boundary: 51 is one short of the 52 an image leader
             // needs.
             Put<uint16_t>(l, 6, 51);
             l.resize(51);
         },
         kNone},
        {"Leader size reported insufficient data for the current payload type.",
         [](Bytes& l, Bytes&) {
             // A chunks-only leader needs 28 bytes, so 27 passes the common minimum of 20 and
             // fails the one for its type.
             Put<uint16_t>(l, 18, 0x4000);
             Put<uint16_t>(l, 6, 27);
             l.resize(27);
         },
         kNone},
        {"Unsupported payload type received.", [](Bytes& l, Bytes&) { Put<uint16_t>(l, 18, 0x0002); }, kNone},
        {"Trailer transfer completed with insufficient data for a trailer.",
         [](Bytes&, Bytes& t) { t.resize(27); }, kNone},
        {"Trailer doesn't contain magic key.", [](Bytes&, Bytes& t) { t[3] = 'X'; }, kNone},
        {"Trailer size reported insufficient data for a trailer.",
         [](Bytes&, Bytes& t) { Put<uint16_t>(t, 6, 27); }, kNone},
        {"Trailer size reported more data than transferred.", [](Bytes&, Bytes& t) { t.resize(31); }, kNone},
        {"Different block IDs in leader and trailer found.", [](Bytes&, Bytes& t) { Put<uint64_t>(t, 8, 1); },
         kNone},
        {"Trailer size reported insufficient data for the current payload type.",
         [](Bytes&, Bytes& t) {
             // 31 passes the common minimum of 28 but does not cover the height, which ends at 28
             // + 4 = 32.
             Put<uint16_t>(t, 6, 31);
             t.resize(31);
         },
         kNone},
        {"Trailer size reported insufficient data for the current payload type.",
         [](Bytes& l, Bytes& t) {
             // The leader is accepted as chunks only, since its 52 bytes are more than the 28
             // needed. That leaves the trailer, one byte short of the layout id's end at 32, as
             // the sole fault.
             Put<uint16_t>(l, 18, 0x4000);
             Put<uint16_t>(t, 6, 31);
             t.resize(31);
         },
         kNone},
        {"Trailer size reported insufficient data for the current payload type.",
         [](Bytes& l, Bytes& t) {
             // With chunks behind an image the trailer must reach 36, as the layout id follows the
             // height. A size of 35 would be enough for the other two types.
             Put<uint16_t>(l, 18, 0x4001);
             Put<uint16_t>(t, 6, 35);
             t.resize(35);
         },
         kNone},
        {"Too much data received during transfer.", [](Bytes&, Bytes&) {}, kOverstatedPayload},
        {"Invalid transfer order found.", [](Bytes&, Bytes&) {}, kOutOfOrder},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        StreamTestBed bed(3000);
        bed.AddBuffer(3000);
        bed.Start(kUnlimited, false, 1);
        Leader leader;
        leader.sizeX = 3000;
        Trailer trailer;
        trailer.validPayloadSize = 3000;
        Bytes leaderBytes = LeaderBytes(leader);
        Bytes trailerBytes = TrailerBytes(trailer);
        // The edit works on the finished bytes, after the valid leader and trailer were built, so
        // it can produce sizes and lengths that contradict each other.
        row.edit(leaderBytes, trailerBytes);
        const Bytes payload = Pattern(3000);
        bed.stream->Deliver(leaderBytes);
        if (row.fault == kOutOfOrder) {
            // The trailer's transfer comes back before the payload's.
            bed.stream->CompleteNewest(trailerBytes);
        } else {
            // Set after the leader was delivered, so the overstated length falls on the first
            // payload transfer and not on the leader.
            if (row.fault == kOverstatedPayload)
                bed.stream->OverstateNextLength(1);
            // The pieces follow the direct plan for 3000 bytes: 2048 in final transfer 1, 952 in
            // final transfer 2.
            bed.stream->Deliver(Bytes(payload.begin(), payload.begin() + 2048));
            bed.stream->Deliver(Bytes(payload.begin() + 2048, payload.end()));
            bed.stream->Deliver(trailerBytes);
        }
        bed.stream->Drain();
        const auto records = bed.Errors();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_PRED2(StartsWith, records[0].message, row.error);
        EXPECT_EQ(records[0].code, GC_ERR_ERROR);
        EXPECT_FALSE(bed.channel->IsStreaming());
        // The buffer is not lost with the abort: the application gets it back through the output
        // queue, marked with the error.
        ASSERT_EQ(bed.Output(), 1u);
        EXPECT_TRUE(bed.Incomplete(0));
        EXPECT_EQ(bed.ResultCode(0), GC_ERR_ERROR);
    }
}

// Two buffers show the two ways back after an abort: the one whose leader came in goes to the
// output queue, the one that received nothing goes to the input queue.
TEST(StreamChannelTest, AbortDeliversStartedBuffersIncompleteAndReturnsTheOthers)
{
    StreamTestBed bed(3000);
    bed.AddBuffer(3000);
    bed.AddBuffer(3000);
    bed.Start(kUnlimited, false);
    std::vector<uint8_t> leader = LeaderBytes(Leader());
    // 10 bytes are fewer than the 20 common to every leader, so the leader is refused for its
    // length before its content is looked at.
    leader.resize(10);
    bed.stream->Deliver(leader);
    bed.stream->Drain();
    EXPECT_FALSE(bed.channel->IsStreaming());
    EXPECT_EQ(bed.Output(), 1u);
    EXPECT_TRUE(bed.Incomplete(0));
    // Only the leader arrived and no payload, so the delivered buffer holds 0 bytes.
    EXPECT_EQ(bed.SizeFilled(0), 0u);
    EXPECT_EQ(bed.ResultCode(0), GC_ERR_ERROR);
    EXPECT_EQ(bed.Queued(), 1u); // the unstarted block's buffer is back in the input queue
    const auto records = bed.Errors();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].code, GC_ERR_ERROR);
    EXPECT_PRED2(StartsWith, records[0].message, "Leader transfer completed with insufficient data for a leader.");
    EXPECT_EQ(bed.Sirm(SIRM::kControl) & 1u, 0u);
    EXPECT_TRUE(bed.channel->StopStreaming(boost::posix_time::microsec_clock::universal_time()));
}

// Every buffer is in the input or the output queue: flushable and revocable.
void ExpectEveryBufferReturned(StreamTestBed& bed)
{
    // The counts and the calls below belong together, so the queue stays locked throughout. The
    // helper revokes every buffer of the bed, so it has to be the last step of a test.
    SharedMutexGuard guard(bed.queue->GetMutex());
    // A buffer still held by a block, or lost on the way, would make the sum smaller than the
    // number announced.
    EXPECT_EQ(bed.queue->GetNumQueued() + bed.queue->GetNumAwaitDelivery(), bed.buffers.size());
    EXPECT_NO_THROW(bed.queue->FlushQueue(ACQ_QUEUE_ALL_DISCARD));
    for (const auto& buffer : bed.buffers)
        EXPECT_NO_THROW(bed.queue->RevokeBuffer(buffer, nullptr, nullptr));
}

// The endpoint refuses the second transfer of a block after taking its first
// (an unplug between two submissions, or the usbfs memory limit).
TEST(StreamChannelTest, ARefusedStartReturnsTheBufferAndLeavesNothingBehind)
{
    for (bool driverBuffers : {false, true}) {
        SCOPED_TRACE(driverBuffers);
        StreamTestBed bed(3000);
        bed.AddBuffer(3000);
        // One more submission is accepted, the one after it refused: the leader is in flight when
        // the first payload transfer fails.
        bed.stream->FailNextSubmit(1);
        EXPECT_THROW(bed.Start(kUnlimited, driverBuffers), KPX::System::Exception);
        EXPECT_FALSE(bed.channel->IsStreaming());
        // The accepted leader was cancelled and had returned before Start threw, so no transfer is
        // left that could still write into the block.
        EXPECT_EQ(bed.stream->PendingCount(), 0u);
        bed.stream->Drain();
        EXPECT_EQ(bed.Queued(), 1u);
        // The cancelled leader does not reach the next acquisition.
        bed.Start(kUnlimited, driverBuffers);
        bed.SendImage(0, Pattern(3000), driverBuffers ? std::vector<size_t>{3000} : std::vector<size_t>{2048, 952});
        bed.stream->Drain();
        ASSERT_EQ(bed.Output(), 1u);
        EXPECT_FALSE(bed.Incomplete(0));
        // The failed start reported itself by its exception alone and left no error record behind.
        EXPECT_TRUE(bed.Errors().empty());
        EXPECT_TRUE(bed.channel->StopStreaming(boost::posix_time::microsec_clock::universal_time()));
        ExpectEveryBufferReturned(bed);
    }
}

TEST(StreamChannelTest, ARefusedTransferWhileStreamingAbortsOnceTheAcceptedOnesReturn)
{
    StreamTestBed bed(3000);
    bed.AddBuffer(3000);
    bed.Start(kUnlimited, false);
    bed.SendImage(0, Pattern(3000), {2048, 952});
    bed.stream->Drain();
    ASSERT_EQ(bed.Output(), 1u);

    // Keeps the cancelled leader from returning, which makes the time between the refusal and the
    // end of the acquisition visible.
    bed.stream->HoldCompletions(true);
    bed.stream->FailNextSubmit(1);
    bed.AddBuffer(3000); // starts the next block: its leader is taken, the next transfer refused
    // The cancelled leader has not come back yet: the acquisition is not over.
    EXPECT_TRUE(bed.channel->IsStreaming());
    // A new start at this point would share the blocks with a transfer that has yet to return, so
    // it is refused.
    GenCPTest::ExpectFailure([&] { bed.Start(kUnlimited, false); }, "Streaming already running.",
                             GC_ERR_RESOURCE_IN_USE);
    bed.stream->HoldCompletions(false);
    bed.stream->Drain();
    EXPECT_FALSE(bed.channel->IsStreaming());
    EXPECT_EQ(bed.Queued(), 1u); // the block never started: its buffer is back in the input queue
    // The refusal happened while a buffer was being queued. AddBuffer did not throw; the failure
    // comes out as an error record instead.
    auto records = bed.Errors();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_PRED2(StartsWith, records[0].message, "Could not submit libusb transfer");

    // A new acquisition is not disturbed by anything of the old one.
    bed.Start(kUnlimited, false);
    bed.SendImage(0, Pattern(3000, 3), {2048, 952});
    bed.stream->Drain();
    // The buffer of the first acquisition was not fetched from the output queue, so the new one is
    // second, at index 1.
    ASSERT_EQ(bed.Output(), 2u);
    EXPECT_FALSE(bed.Incomplete(1));
    EXPECT_TRUE(*bed.memory[1] == Pattern(3000, 3));
    EXPECT_TRUE(bed.Errors().empty());
    EXPECT_TRUE(bed.channel->IsStreaming());
    EXPECT_TRUE(bed.channel->StopStreaming(boost::posix_time::microsec_clock::universal_time()));
    ExpectEveryBufferReturned(bed);
}

// A buffer queued during the acquisition that cannot take the payload aborts
// it and goes back to the input queue, in both receive modes.
TEST(StreamChannelTest, ABufferTooSmallAbortsAndGoesBackToTheInputQueue)
{
    for (bool driverBuffers : {false, true}) {
        SCOPED_TRACE(driverBuffers);
        // The payload pieces of each mode's plan: one transfer with driver buffers, two in direct
        // mode.
        const std::vector<size_t> lengths = driverBuffers ? std::vector<size_t>{3000} : std::vector<size_t>{2048, 952};
        StreamTestBed bed(3000);
        bed.AddBuffer(3000);
        bed.Start(kUnlimited, driverBuffers, 2);
        bed.SendImage(0, Pattern(3000), lengths);
        bed.stream->Drain();
        ASSERT_EQ(bed.Output(), 1u);
        // In direct mode a block takes its buffer before it is submitted, so queuing a small one
        // is enough to fail. With driver buffers a block receives into its own memory and needs
        // the buffer only for the copy, so an image has to be waiting first.
        if (driverBuffers) {
            // Received, waiting for a buffer.
            bed.SendImage(1, Pattern(3000), lengths);
            bed.stream->Drain();
        }
        // Holds 1000 of the 3000 bytes needed. It is accepted into the queue, and refused by the
        // channel when a block takes it.
        bed.AddBuffer(1000);
        bed.stream->Drain();
        EXPECT_FALSE(bed.channel->IsStreaming());
        const auto records = bed.Errors();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_PRED2(StartsWith, records[0].message, "Buffer too small for current stream payload size.");
        // This is the small buffer itself; the good one is in the output queue with the first
        // image.
        EXPECT_EQ(bed.Queued(), 1u);
        EXPECT_TRUE(bed.channel->StopStreaming(boost::posix_time::microsec_clock::universal_time()));
        ExpectEveryBufferReturned(bed);
    }
}

TEST(StreamChannelTest, StopWithAPassedDeadlineCancelsTheBlocksInFlight)
{
    StreamTestBed bed(3000);
    bed.AddBuffer(3000);
    bed.Start(kUnlimited, false);
    // The deadline is the present moment and has passed by the time it is compared, so the stop
    // does not wait for data but cancels the transfers.
    EXPECT_TRUE(bed.channel->StopStreaming(boost::posix_time::microsec_clock::universal_time()));
    EXPECT_FALSE(bed.channel->IsStreaming());
    EXPECT_EQ(bed.stream->PendingCount(), 0u);
    // The stop has made the channel idle, and without an acquisition there is no payload size to
    // report.
    GenCPTest::ExpectFailure([&] { bed.channel->GetPayloadSize(); },
                             "Stream payload size not available at the moment.", GC_ERR_NOT_AVAILABLE);
    // The unstarted block's buffer went back to the input queue.
    EXPECT_EQ(bed.Queued(), 1u);
}

} // namespace
} // namespace StreamTest

namespace StreamTest {
namespace {

TEST(StreamChannelTest, CreateAndStartRefuseBadArguments)
{
    StreamTestBed bed(3000);
    // A proper receiving endpoint. It is passed together with the null control channel, so that
    // the null is the only thing wrong with the call.
    const auto out = boost::make_shared<StreamEndpoint>(262144, 4);
    const auto outEndpoint =
        boost::make_shared<U3VTest::FakeEndpointHandler>(KPX::U3VLib::kDirectionOut, 1024, 262144, 4);
    GenCPTest::ExpectFailure([&] { StreamChannel::Create(nullptr, out); }, "No control channel passed.",
                             GC_ERR_INVALID_PARAMETER);
    GenCPTest::ExpectFailure([&] { StreamChannel::Create(bed.control, nullptr); }, "No endpoint handler passed.",
                             GC_ERR_INVALID_PARAMETER);
    GenCPTest::ExpectFailure([&] { StreamChannel::Create(bed.control, outEndpoint); },
                             "Endpoint has an invalid transfer direction.", GC_ERR_INVALID_PARAMETER);

    // The payload needs 3000 bytes (alignment 8); each row announces the
    // buffer given (none for 0) to a bed of its own.
    struct Row
    {
        uint32_t blocks;
        uint64_t number;
        bool queue;
        bool errors;
        int32_t mode;
        uint64_t manual;
        size_t buffer;
        const char* message;
        GC_ERROR code;
    };
    // The argument rows carry a buffer of 2000, too small for the payload, and still expect the
    // argument error: arguments are checked before buffers. A manual size must be at least 3000
    // and a multiple of 8, so 2000 and 3001 are refused while 4000 is accepted; 3992 bytes then
    // hold the payload but not the manual size.
    const Row rows[] = {
        {0, 1, true, true, 1, 0, 2000, "Invalid driver buffers count passed.", GC_ERR_INVALID_PARAMETER},
        {4097, 1, true, true, 1, 0, 2000, "Invalid driver buffers count passed.", GC_ERR_INVALID_PARAMETER},
        {1, 0, true, true, 1, 0, 2000, "No images to acquire.", GC_ERR_INVALID_PARAMETER},
        {1, 1, false, true, 1, 0, 2000, "No buffer queue passed.", GC_ERR_INVALID_PARAMETER},
        {1, 1, true, false, 1, 0, 2000, "No error queue passed.", GC_ERR_INVALID_PARAMETER},
        {1, 1, true, true, 1, 0, 2000, "One or more buffers are too small for current stream payload size.",
         GC_ERR_BUFFER_TOO_SMALL},
        {1, 1, true, true, 0, 0, 2000, "One or more buffers are too small for current stream payload size.",
         GC_ERR_BUFFER_TOO_SMALL},
        {1, 1, true, true, 2, 2000, 4000, "Manual payload size too small for current payload size.",
         GC_ERR_BUFFER_TOO_SMALL},
        {1, 1, true, true, 2, 3001, 4000, "Manual payload size not aligned.", GC_ERR_INVALID_PARAMETER},
        // The buffer holds the device's payload but not the manual size.
        {1, 1, true, true, 2, 4000, 3992, "One or more buffers are too small for current stream payload size.",
         GC_ERR_BUFFER_TOO_SMALL},
        {1, 1, true, true, 0, 0, 0, "No buffers available.", GC_ERR_NOT_AVAILABLE},
        {1, 1, true, true, 1, 0, 0, "No buffers available.", GC_ERR_NOT_AVAILABLE},
        {1, 1, true, true, 2, 4000, 0, "No buffers available.", GC_ERR_NOT_AVAILABLE},
    };
    for (const Row& row : rows) {
        StreamTestBed each(3000);
        if (row.buffer != 0)
            each.AddBuffer(row.buffer);
        GenCPTest::ExpectFailure(
            [&] {
                // Calls the channel directly, because the rows need control over arguments that
                // the bed's Start does not take, such as the queues and the payload size mode.
                each.channel->StartStreaming(row.blocks, row.number, row.queue ? each.queue : nullptr,
                                             row.errors ? each.errors : nullptr, row.mode, row.manual, false);
            },
            row.message, row.code);
        // A refused start must leave the channel as it was: not streaming, with no transfer
        // submitted.
        EXPECT_FALSE(each.channel->IsStreaming()) << row.message;
        EXPECT_EQ(each.stream->PendingCount(), 0u) << row.message;
    }
    // The same buffer and manual size pass once the buffer holds it.
    StreamTestBed fits(3000);
    fits.AddBuffer(4000);
    // Counterpart to the row with 3992 bytes: with the same mode and manual size, 8 more bytes in
    // the buffer let the start succeed.
    fits.channel->StartStreaming(1, 1, fits.queue, fits.errors, 2, 4000, false);
    EXPECT_TRUE(fits.channel->IsStreaming());
    EXPECT_TRUE(fits.channel->StopStreaming(boost::posix_time::microsec_clock::universal_time()));
}

} // namespace
} // namespace StreamTest
