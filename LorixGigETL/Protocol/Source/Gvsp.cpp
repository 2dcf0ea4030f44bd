/*
 * Reads and writes GVSP stream packets: the header in its standard or extended form, the leader,
 * the trailer and the chunks at the end of a payload. The readers check the size before they touch
 * a field and return false on short input, while the writers rely on the caller for a large enough
 * buffer and return the bytes written. PacketizeGvspImage joins the writers to turn one image into
 * a full packet sequence.
 */
#include "gige/Gvsp.h"

#include "gige/Gvcp.h"

#include <cstring>

namespace gige {

namespace {

// Shares byte 4 with the packet format, which takes the low four bits.
constexpr uint8_t kExtendedIdBit = 0x80;

uint64_t ReadBE64(const uint8_t* p)
{
    return uint64_t(ReadBE32(p)) << 32 | ReadBE32(p + 4);
}

void WriteBE64(uint8_t* p, uint64_t v)
{
    WriteBE32(p, uint32_t(v >> 32));
    WriteBE32(p + 4, uint32_t(v));
}

uint32_t ReadBE24(const uint8_t* p)
{
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

} // namespace

bool ReadGvspHeader(const uint8_t* data, size_t size, bool extended, tGvspHeader& header)
{
    if (!data || size < GvspHeaderSize(extended))
        return false;
    // A packet in the other form is refused, because its block and packet ids sit at different
    // offsets and would be misread.
    if (bool(data[4] & kExtendedIdBit) != extended)
        return false;
    // Clears what the standard form does not carry, so the flags of an earlier packet cannot
    // remain in a reused header.
    header = tGvspHeader{};
    header.extended = extended;
    header.status = ReadBE16(data);
    header.format = data[4] & 0x0F;
    if (extended) {
        header.flags = ReadBE16(data + 2);
        header.blockId = ReadBE64(data + 8);
        header.packetId = ReadBE32(data + 16);
    } else {
        header.blockId = ReadBE16(data + 2);
        header.packetId = ReadBE24(data + 5);
    }
    return true;
}

size_t WriteGvspHeader(uint8_t* out, const tGvspHeader& header)
{
    WriteBE16(out, header.status);
    out[4] = uint8_t((header.extended ? kExtendedIdBit : 0) | (header.format & 0x0F));
    if (header.extended) {
        WriteBE16(out + 2, header.flags);
        out[5] = out[6] = out[7] = 0;
        WriteBE64(out + 8, header.blockId);
        WriteBE32(out + 16, header.packetId);
        return kGvspExtendedHeaderSize;
    }
    // The standard form has room for 16 bits of block id and 24 bits of packet id; higher bits are
    // dropped, so block 0x10005 goes out as 5.
    WriteBE16(out + 2, uint16_t(header.blockId));
    out[5] = uint8_t(header.packetId >> 16);
    out[6] = uint8_t(header.packetId >> 8);
    out[7] = uint8_t(header.packetId);
    return kGvspStandardHeaderSize;
}

bool ReadGvspLeader(const uint8_t* payload, size_t size, tGvspLeader& leader)
{
    if (!payload || size < kGvspLeaderSize)
        return false;
    leader.payloadType = ReadBE16(payload + 2);
    leader.timestamp = ReadBE64(payload + 4);
    leader.pixelFormat = ReadBE32(payload + 12);
    leader.sizeX = ReadBE32(payload + 16);
    leader.sizeY = ReadBE32(payload + 20);
    leader.offsetX = ReadBE32(payload + 24);
    leader.offsetY = ReadBE32(payload + 28);
    return true;
}

size_t WriteGvspLeader(uint8_t* out, const tGvspLeader& leader)
{
    WriteBE16(out, 0);
    WriteBE16(out + 2, leader.payloadType);
    WriteBE64(out + 4, leader.timestamp);
    WriteBE32(out + 12, leader.pixelFormat);
    WriteBE32(out + 16, leader.sizeX);
    WriteBE32(out + 20, leader.sizeY);
    WriteBE32(out + 24, leader.offsetX);
    WriteBE32(out + 28, leader.offsetY);
    return kGvspLeaderSize;
}

bool ReadGvspTrailer(const uint8_t* payload, size_t size, tGvspTrailer& trailer)
{
    if (!payload || size < 4)
        return false;
    trailer.payloadType = ReadBE16(payload + 2);
    // A trailer without the height is still accepted, and a height of 0 then stands for a missing
    // one as well.
    trailer.sizeY = size >= kGvspTrailerSize ? ReadBE32(payload + 4) : 0;
    return true;
}

size_t WriteGvspTrailer(uint8_t* out, const tGvspTrailer& trailer)
{
    WriteBE16(out, 0);
    WriteBE16(out + 2, trailer.payloadType);
    WriteBE32(out + 4, trailer.sizeY);
    return kGvspTrailerSize;
}

bool IsAcceptedPayloadType(uint16_t type)
{
    return (type >= 1 && type <= 5) || (type >= 0x4001 && type <= 0x4003) || type >= 0x8000;
}

bool IsChunkPayloadType(uint16_t type)
{
    return type == 5 || type == 0x4001;
}

// Walks backwards, because each chunk's id and length stand behind its data. With chunks of 4 and
// 6 data bytes, 26 in all, the first tag is read at 18 and gives offset 12, the next at 4 and
// gives offset 0. The entries in chunks therefore run from the last chunk to the first. On false,
// chunks and firstChunk may already hold entries from the steps before the error.
bool WalkGvspChunks(const uint8_t* data, uint64_t size, tGvspChunk* chunks, size_t maxChunks, size_t* total,
                    tGvspChunk* firstChunk)
{
    size_t count = 0;
    bool valid = data && size > 0;
    uint64_t position = valid ? size : 0;
    // Every step moves at least one tag towards the start, so the walk ends.
    while (valid && position > 0) {
        if (position < kGvspChunkTagSize) {
            valid = false;
            break;
        }
        const uint8_t* tag = data + position - kGvspChunkTagSize;
        uint32_t length = ReadBE32(tag + 4);
        uint64_t room = position - kGvspChunkTagSize;
        // Comparing before the subtraction keeps the unsigned offset from wrapping when a length
        // claims more than lies before its tag.
        if (length > room) {
            valid = false;
            break;
        }
        uint64_t offset = room - length;
        const tGvspChunk chunk{ReadBE32(tag), offset, length};
        // Counting goes on past maxChunks, so total tells how many entries a complete list needs.
        if (chunks && count < maxChunks)
            chunks[count] = chunk;
        // Overwritten at each step; after a complete walk it holds the chunk at offset 0.
        if (firstChunk)
            *firstChunk = chunk;
        ++count;
        position = offset;
    }
    if (total)
        *total = valid ? count : 0;
    return valid;
}

size_t WriteGvspChunk(uint8_t* out, uint32_t id, const uint8_t* data, uint32_t length)
{
    // With no data the pointer may be null, which memcpy does not allow even for a length of 0.
    if (length)
        std::memcpy(out, data, length);
    WriteBE32(out + length, id);
    WriteBE32(out + length + 4, length);
    return size_t(length) + kGvspChunkTagSize;
}

std::vector<std::vector<uint8_t>> PacketizeGvspImage(uint64_t blockId, const tGvspLeader& leader,
                                                     const uint8_t* data, size_t size, uint32_t packetSize,
                                                     bool extended)
{
    const size_t headerSize = GvspHeaderSize(extended);
    std::vector<std::vector<uint8_t>> packets;
    // packetSize includes the IP and UDP headers. Requiring room for at least one byte keeps
    // perPacket above zero, without which the loop below would not advance.
    if (packetSize <= kGvspIpUdpOverhead + headerSize)
        return packets;
    const size_t perPacket = packetSize - kGvspIpUdpOverhead - headerSize;
    tGvspHeader header;
    header.extended = extended;
    header.blockId = blockId;
    header.format = kGvspFormatLeader;
    std::vector<uint8_t> first(headerSize + kGvspLeaderSize);
    WriteGvspHeader(first.data(), header);
    WriteGvspLeader(first.data() + headerSize, leader);
    packets.push_back(std::move(first));
    header.format = kGvspFormatPayload;
    // With 2500 bytes and 1000 per packet the payloads are 1000, 1000 and 500 bytes, five packets
    // with leader and trailer. An image of size 0 yields just those two.
    for (size_t at = 0; at < size; at += perPacket) {
        const size_t n = size - at < perPacket ? size - at : perPacket;
        ++header.packetId;
        std::vector<uint8_t> payload(headerSize + n);
        WriteGvspHeader(payload.data(), header);
        std::memcpy(payload.data() + headerSize, data + at, n);
        packets.push_back(std::move(payload));
    }
    header.format = kGvspFormatTrailer;
    ++header.packetId;
    std::vector<uint8_t> trailer(headerSize + kGvspTrailerSize);
    WriteGvspHeader(trailer.data(), header);
    tGvspTrailer t;
    t.payloadType = leader.payloadType;
    t.sizeY = leader.sizeY;
    WriteGvspTrailer(trailer.data() + headerSize, t);
    packets.push_back(std::move(trailer));
    return packets;
}

} // namespace gige
