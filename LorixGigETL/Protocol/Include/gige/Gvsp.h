// GigE Vision Streaming Protocol: packet headers, image leader and trailer,
// and the chunk layout at the end of a chunk frame, as pure functions over
// byte buffers. Nothing here opens a socket or takes a lock; the producer's
// stream engine, the test simulator and the tests share this code.
//
// Every multi-byte field on the wire is big-endian. Readers check the length
// of what was received before reading anything; writers need a buffer of the
// size they return (at most kGvspExtendedHeaderSize + kGvspLeaderSize).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gige {

constexpr size_t kGvspStandardHeaderSize = 8;
constexpr size_t kGvspExtendedHeaderSize = 20;
constexpr size_t kGvspLeaderSize = 32;
constexpr size_t kGvspTrailerSize = 8;
constexpr size_t kGvspChunkTagSize = 8;
// IP (20) and UDP (8) headers in front of every datagram of a packet size.
constexpr uint32_t kGvspIpUdpOverhead = 28;

enum GvspFormat : uint8_t {
    kGvspFormatLeader = 1,
    kGvspFormatTrailer = 2,
    kGvspFormatPayload = 3,
};

enum GvspStatus : uint16_t {
    kGvspSuccess = 0x0000,
    kGvspPacketResend = 0x0100,
    kGvspPacketUnavailable = 0x800C,
    kGvspDataOverrun = 0x800D,
    kGvspPacketNotYetAvailable = 0x8010,
    kGvspPacketAndPrevRemoved = 0x8011,
    kGvspPacketRemoved = 0x8012,
};

// Extended-header flag: a PACKET_NOT_YET_AVAILABLE names the last packet id
// of the range in its first payload word.
constexpr uint16_t kGvspFlagRangeEnd = 0x0004;

constexpr uint16_t kGvspPayloadImage = 0x0001;

// One packet header in either id mode. In standard mode the block id has 16
// bits and the packet id 24.
struct tGvspHeader {
    uint16_t status = 0;
    uint16_t flags = 0; // extended mode only
    uint64_t blockId = 0;
    uint32_t packetId = 0;
    uint8_t format = 0;
    bool extended = false;
};

constexpr size_t GvspHeaderSize(bool extended)
{
    return extended ? kGvspExtendedHeaderSize : kGvspStandardHeaderSize;
}

// False when the datagram is shorter than the header of the mode or its EI
// bit does not match the mode.
bool ReadGvspHeader(const uint8_t* data, size_t size, bool extended, tGvspHeader& header);
// Writes GvspHeaderSize(header.extended) bytes; standard ids are truncated
// to their wire width.
size_t WriteGvspHeader(uint8_t* out, const tGvspHeader& header);

struct tGvspLeader {
    uint16_t payloadType = 0;
    uint64_t timestamp = 0;
    uint32_t pixelFormat = 0;
    uint32_t sizeX = 0;
    uint32_t sizeY = 0;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
};

// False for fewer than 32 bytes.
bool ReadGvspLeader(const uint8_t* payload, size_t size, tGvspLeader& leader);
size_t WriteGvspLeader(uint8_t* out, const tGvspLeader& leader);

struct tGvspTrailer {
    uint16_t payloadType = 0;
    uint32_t sizeY = 0; // 0 when the trailer does not carry it
};

// False for fewer than 4 bytes; a trailer of 4 to 7 bytes has no size y.
bool ReadGvspTrailer(const uint8_t* payload, size_t size, tGvspTrailer& trailer);
size_t WriteGvspTrailer(uint8_t* out, const tGvspTrailer& trailer);

// Payload types a leader may announce: 1 to 5, 0x4001 to 0x4003, 0x8000 up.
bool IsAcceptedPayloadType(uint16_t type);
// Types whose frames end in a chunk layout (5 and 0x4001).
bool IsChunkPayloadType(uint16_t type);

// One chunk of a chunk frame: its data lies at [offset, offset + length).
struct tGvspChunk {
    uint32_t id = 0;
    uint64_t offset = 0;
    uint32_t length = 0;
};

// Walks the chunk tags backwards from the end of data[0, size). Valid only
// when the walk ends exactly at byte 0 (an empty buffer is not a layout).
// Writes up to maxChunks entries, last chunk of the buffer first; *total is
// the number of chunks of a valid layout (which may exceed maxChunks), 0 for
// an invalid one. chunks may be null with maxChunks 0 to count; firstChunk,
// when given, receives the first chunk of the buffer (the last one walked).
bool WalkGvspChunks(const uint8_t* data, uint64_t size, tGvspChunk* chunks, size_t maxChunks, size_t* total,
                    tGvspChunk* firstChunk = nullptr);
// Appends one chunk (data then tag) at out; returns length + 8.
size_t WriteGvspChunk(uint8_t* out, uint32_t id, const uint8_t* data, uint32_t length);

// The datagrams a camera sends for one image: leader (id 0), payload packets
// of packetSize - 28 - header bytes each (ids from 1), trailer with the
// leader's height. For simulators, tests and benchmarks; empty when the
// packet size leaves no room for payload.
std::vector<std::vector<uint8_t>> PacketizeGvspImage(uint64_t blockId, const tGvspLeader& leader,
                                                     const uint8_t* data, size_t size, uint32_t packetSize,
                                                     bool extended);

} // namespace gige
