// The "U3VL" leader and "U3VT" trailer of a stream block. Both come from the
// device: every field is checked against the bytes received before use.
#include "Stream/StreamChannel.h"

#include "GenCP/FieldAccess.h"
#include "KPX/System/Buffer.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/PixelFormat.h"
#include <limits>
#include <new>

namespace KPX {
namespace U3VLib {

using KPX::TransportLayer::Base::Exception;
using KPX::TransportLayer::Base::GenCP::LoadField;

namespace {

constexpr uint32_t kLeaderMagic = 0x4C563355;
constexpr uint32_t kTrailerMagic = 0x54563355;
// The shared head of a leader ends with the payload type, two bytes at offset 18, so 18 + 2 = 20.
// The shared head of a trailer ends with the valid payload size, eight bytes at offset 20, so 20 +
// 8 = 28.
constexpr uint64_t kLeaderCommonSize = 20;
constexpr uint64_t kTrailerCommonSize = 28;
constexpr uint16_t kPayloadImage = 0x0001;
constexpr uint16_t kPayloadChunk = 0x4000;
constexpr uint16_t kPayloadImageChunk = 0x4001;
// Minimum sizes that depend on the payload type. A chunk leader ends with its timestamp, 20 + 8 =
// 28. The last image field read is the x padding at offset 48, which ends at 50 and so lies inside
// the 52.
constexpr uint64_t kImageLeaderSize = 52;
constexpr uint64_t kChunkLeaderSize = 28;

// Nothing is bounds-checked here: the caller must already know that offset plus the size of T lies
// within the bytes received.
template <typename T> T Field(const KPX::System::Buffer& data, uint64_t offset)
{
    return LoadField<T>(static_cast<const uint8_t*>(data.GetData()) + offset, false);
}

template <class InfoType, typename Value>
void PutInfo(const boost::shared_ptr<StreamChannel::InfoMap>& map, int32_t id, Value value)
{
    // The nothrow form yields null when there is no memory for the info, which the check below
    // turns into this library's Exception.
    boost::shared_ptr<const KPX::TransportLayer::Base::Info> info(new (std::nothrow) InfoType(value));
    if (!info)
        throw Exception("Could not allocate info.", GC_ERR_ERROR);
    if (!map)
        throw Exception("No infos map passed.", GC_ERR_INVALID_PARAMETER);
    (*map)[id] = info;
}

// Bytes of size x times size y pixels of the format, rounded up. A product
// beyond 64 bits saturates, so no delivered size can ever reach it.
uint64_t ExpectedImageSize(uint32_t sizeX, uint32_t sizeY, uint32_t pixelFormat)
{
    // Two 32-bit sizes can already fill 64 bits, so the product with the bits per pixel is formed
    // in 128. For 2^31 x 2^31 pixels of 16 bits it is 2^66 bits, giving 2^63 bytes; in 64 bits it
    // would wrap to 0.
    const unsigned __int128 bits = static_cast<unsigned __int128>(sizeX) * sizeY *
                                   KPX::TransportLayer::Base::PixelFormatBitsPerPixel(pixelFormat);
    // Adding 7 before the division rounds up: 3 pixels of 12 bits are 36 bits, and 43 / 8 gives 5
    // bytes.
    const unsigned __int128 bytes = (bits + 7) / 8;
    if (bytes > std::numeric_limits<uint64_t>::max())
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(bytes);
}

} // namespace

void StreamChannel::SetBufferInfoUInt64(boost::shared_ptr<InfoMap> map, int32_t id, uint64_t value)
{
    PutInfo<KPX::TransportLayer::Base::UInt64Info>(map, id, value);
}

void StreamChannel::SetBufferInfoSizeT(boost::shared_ptr<InfoMap> map, int32_t id, uint64_t value)
{
    PutInfo<KPX::TransportLayer::Base::SizeTInfo>(map, id, std::size_t(value));
}

void StreamChannel::SetBufferInfoInt32(boost::shared_ptr<InfoMap> map, int32_t value)
{
    PutInfo<KPX::TransportLayer::Base::Int32Info>(map, kInfoResultCode, value);
}

void StreamChannel::SetBufferInfoBool8(boost::shared_ptr<InfoMap> map, bool value)
{
    PutInfo<KPX::TransportLayer::Base::Bool8Info>(map, BUFFER_INFO_CONTAINS_CHUNKDATA, value);
}

void StreamChannel::CheckBlockId(DataBlock& block, uint64_t blockId, const char* message)
{
    // The unsigned difference read as signed tells forward from backward, even where the ids wrap
    // past 2^64. With 1 expected, id 3 gives a gap of 2 skipped blocks; with 6 expected, id 5
    // gives -1 and is refused.
    const int64_t gap = static_cast<int64_t>(blockId - m_nextBlockId);
    if (gap < 0)
        throw Exception(message, GC_ERR_ERROR);
    if (gap > 0)
        block.skippedBlockIds = uint64_t(gap);
    // Reached for accepted ids only, so a refused id leaves the expectation as it was.
    m_nextBlockId = blockId + 1;
}

void StreamChannel::HandleLeader(DataBlock& block, uint64_t length)
{
    const KPX::System::Buffer& data = *block.leaderData;
    if (length < kLeaderCommonSize)
        throw Exception("Leader transfer completed with insufficient data for a leader.", GC_ERR_ERROR);
    if (Field<uint32_t>(data, 0) != kLeaderMagic)
        throw Exception("Leader doesn't contain magic key.", GC_ERR_ERROR);
    const uint64_t leaderSize = Field<uint16_t>(data, 6);
    if (leaderSize < kLeaderCommonSize)
        throw Exception("Leader size reported insufficient data for a leader.", GC_ERR_ERROR);
    // From here on leaderSize is at most length, so the checks per payload type need to look at
    // leaderSize alone to cover the fields they guard.
    if (leaderSize > length)
        throw Exception("Leader size reported more data than transferred.", GC_ERR_ERROR);
    const uint64_t blockId = Field<uint64_t>(data, 8);
    CheckBlockId(block, blockId, "Invalid block ID in leader.");
    const uint16_t payloadType = Field<uint16_t>(data, 18);
    if (payloadType == kPayloadChunk) {
        if (leaderSize < kChunkLeaderSize)
            throw Exception("Leader size reported insufficient data for the current payload type.", GC_ERR_ERROR);
        SetBufferInfoUInt64(block.infos, BUFFER_INFO_FRAMEID, blockId);
        SetBufferInfoSizeT(block.infos, BUFFER_INFO_PAYLOADTYPE, PAYLOAD_TYPE_CHUNK_DATA);
        SetBufferInfoUInt64(block.infos, BUFFER_INFO_TIMESTAMP, Field<uint64_t>(data, 20));
        SetBufferInfoBool8(block.infos, true);
    } else if (payloadType == kPayloadImage || payloadType == kPayloadImageChunk) {
        if (leaderSize < kImageLeaderSize)
            throw Exception("Leader size reported insufficient data for the current payload type.", GC_ERR_ERROR);
        const uint32_t pixelFormat = Field<uint32_t>(data, 28);
        const uint32_t sizeX = Field<uint32_t>(data, 32);
        const uint32_t sizeY = Field<uint32_t>(data, 36);
        block.expectedImageSize = ExpectedImageSize(sizeX, sizeY, pixelFormat);
        const bool chunk = payloadType == kPayloadImageChunk;
        SetBufferInfoUInt64(block.infos, BUFFER_INFO_FRAMEID, blockId);
        // An image with chunks is reported as chunk data, just like a chunk-only block. The width,
        // height and pixel format infos, which the chunk-only branch does not set, tell the two
        // apart.
        SetBufferInfoSizeT(block.infos, BUFFER_INFO_PAYLOADTYPE, chunk ? PAYLOAD_TYPE_CHUNK_DATA : PAYLOAD_TYPE_IMAGE);
        SetBufferInfoUInt64(block.infos, BUFFER_INFO_TIMESTAMP, Field<uint64_t>(data, 20));
        SetBufferInfoSizeT(block.infos, BUFFER_INFO_WIDTH, sizeX);
        SetBufferInfoSizeT(block.infos, BUFFER_INFO_HEIGHT, sizeY);
        SetBufferInfoSizeT(block.infos, BUFFER_INFO_XOFFSET, Field<uint32_t>(data, 40));
        SetBufferInfoSizeT(block.infos, BUFFER_INFO_YOFFSET, Field<uint32_t>(data, 44));
        SetBufferInfoSizeT(block.infos, BUFFER_INFO_XPADDING, Field<uint16_t>(data, 48));
        SetBufferInfoSizeT(block.infos, BUFFER_INFO_IMAGEOFFSET, 0);
        SetBufferInfoUInt64(block.infos, BUFFER_INFO_PIXELFORMAT, pixelFormat);
        SetBufferInfoUInt64(block.infos, BUFFER_INFO_PIXELFORMAT_NAMESPACE, PIXELFORMAT_NAMESPACE_GEV);
        SetBufferInfoBool8(block.infos, chunk);
        SetBufferInfoSizeT(block.infos, kInfoExpectedImageSize, block.expectedImageSize);
        block.imagePresent = true;
    } else {
        throw Exception("Unsupported payload type received.", GC_ERR_ERROR);
    }
    block.leaderBlockId = blockId;
    block.payloadType = payloadType;
    // Set last, so a leader refused by a check above leaves it false and HandleTrailer then treats
    // the block as one without a leader.
    block.leaderReceived = true;
}

void StreamChannel::HandleTrailer(DataBlock& block, uint64_t length)
{
    const KPX::System::Buffer& data = *block.trailerData;
    if (length < kTrailerCommonSize)
        throw Exception("Trailer transfer completed with insufficient data for a trailer.", GC_ERR_ERROR);
    if (Field<uint32_t>(data, 0) != kTrailerMagic)
        throw Exception("Trailer doesn't contain magic key.", GC_ERR_ERROR);
    const uint64_t trailerSize = Field<uint16_t>(data, 6);
    if (trailerSize < kTrailerCommonSize)
        throw Exception("Trailer size reported insufficient data for a trailer.", GC_ERR_ERROR);
    if (trailerSize > length)
        throw Exception("Trailer size reported more data than transferred.", GC_ERR_ERROR);
    const uint64_t blockId = Field<uint64_t>(data, 8);
    // Without an accepted leader the payload type is unknown, so the fields from offset 28 on are
    // not read. The frame id is stored before the check, so the buffer carries it even when the
    // check throws.
    if (!block.leaderReceived) {
        SetBufferInfoUInt64(block.infos, BUFFER_INFO_FRAMEID, blockId);
        CheckBlockId(block, blockId, "Invalid block ID in trailer.");
    } else {
        // CheckBlockId must not run again here: the leader has already moved m_nextBlockId past
        // this id, so the same id would give a gap of -1.
        if (blockId != block.leaderBlockId)
            throw Exception("Different block IDs in leader and trailer found.", GC_ERR_ERROR);
        const char* const tooShort = "Trailer size reported insufficient data for the current payload type.";
        // Offset 28 holds the chunk layout id for chunks only, but the delivered height for
        // images; an image with chunks has its layout id behind the height, at 32. Hence the
        // minimum sizes 28 + 4 = 32 and 32 + 4 = 36.
        if (block.payloadType == kPayloadChunk) {
            if (trailerSize < 32)
                throw Exception(tooShort, GC_ERR_ERROR);
            SetBufferInfoUInt64(block.infos, BUFFER_INFO_CHUNKLAYOUTID, Field<uint32_t>(data, 28));
        } else if (block.payloadType == kPayloadImageChunk) {
            if (trailerSize < 36)
                throw Exception(tooShort, GC_ERR_ERROR);
            SetBufferInfoSizeT(block.infos, BUFFER_INFO_DELIVERED_IMAGEHEIGHT, Field<uint32_t>(data, 28));
            SetBufferInfoUInt64(block.infos, BUFFER_INFO_CHUNKLAYOUTID, Field<uint32_t>(data, 32));
        } else {
            if (trailerSize < 32)
                throw Exception(tooShort, GC_ERR_ERROR);
            SetBufferInfoSizeT(block.infos, BUFFER_INFO_DELIVERED_IMAGEHEIGHT, Field<uint32_t>(data, 28));
        }
    }
    // Stored as received: neither a status other than 0 nor a valid size beyond the data is
    // refused here.
    block.trailerStatus = Field<uint16_t>(data, 16);
    block.validPayloadSize = Field<uint64_t>(data, 20);
    block.trailerReceived = true;
}

} // namespace U3VLib
} // namespace KPX
